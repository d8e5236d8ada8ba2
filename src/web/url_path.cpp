#include "web/url_path.h"

#include <vector>

#include "base/url_chars.h"

namespace tevra::web {
namespace {

// The escaped form of a decoded path keeps unreserved characters, "/" and
// the reserved characters that carry no meaning inside a path. Narrower than
// EscapeURLPath's set: "!", "'", "(", ")" and "*" are escaped too, the form
// the preview's redirects and listing links have always been written in.
bool KeptInPath(unsigned char c) {
  switch (c) {
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
      return true;
    default:
      return IsUnreservedURLChar(c);
  }
}

}  // namespace

std::optional<Target> ParseTarget(std::string_view target) {
  if (target.empty()) return std::nullopt;
  if (target[0] != '/') {
    // Absolute form: scheme "://" authority path. The authority is ignored;
    // the Host check looks at the header.
    size_t scheme_end = target.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
    size_t path_start = target.find_first_of("/?", scheme_end + 3);
    target = path_start == std::string_view::npos ? std::string_view() : target.substr(path_start);
  }
  Target t;
  std::string_view raw_path = target;
  if (size_t q = target.find('?'); q != std::string_view::npos) {
    raw_path = target.substr(0, q);
    t.raw_query = std::string(target.substr(q + 1));
  }
  auto decoded = PercentDecode(raw_path);
  if (!decoded) return std::nullopt;
  t.path = decoded->empty() || (*decoded)[0] != '/' ? "/" + *decoded : *decoded;
  return t;
}

std::string EscapePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  AppendPercentEscaped(path, KeptInPath, &out);
  return out;
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string_view> segments;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(start, end - start);
    start = end + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!segments.empty() && segments.back() != "..") {
        segments.pop_back();
      } else if (!rooted) {
        segments.push_back(seg);
      }
      continue;
    }
    segments.push_back(seg);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(segments[i]);
  }
  if (out.empty()) return ".";
  return out;
}

std::string CanonicalRequestPath(std::string_view path) {
  if (path.empty()) return "/";
  std::string rooted = path[0] == '/' ? std::string(path) : "/" + std::string(path);
  std::string clean = CleanPath(rooted);
  if (rooted.back() == '/' && clean != "/") clean.push_back('/');
  return clean;
}

std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace tevra::web
