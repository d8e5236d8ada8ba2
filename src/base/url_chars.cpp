/*
 * Classifies URL bytes and converts to and from percent-escapes. EscapeURLPath sends each byte
 * through AppendPercentEscaped with a path-character predicate. PercentDecode runs
 * InvalidPercentEscapeAt first, so that its own loop can read two hex digits after each '%'
 * unchecked.
 */
#include "base/url_chars.h"

namespace tevra {

bool IsUnreservedURLChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool IsSubDelimURLChar(unsigned char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendPercentEscape(unsigned char c, std::string* out) {
  // The high and low nibbles index the table, so 0x2F becomes "%2F".
  static constexpr char kHex[] = "0123456789ABCDEF";
  *out += '%';
  *out += kHex[c >> 4];
  *out += kHex[c & 0xF];
}

void AppendPercentEscaped(std::string_view text, bool (*keep)(unsigned char), std::string* out) {
  for (unsigned char c : text) {
    if (keep(c)) {
      *out += static_cast<char>(c);
    } else {
      AppendPercentEscape(c, out);
    }
  }
}

namespace {

// RFC 3986's pchar and "/": what a path holds as it is.
bool IsPathChar(unsigned char c) {
  return IsUnreservedURLChar(c) || IsSubDelimURLChar(c) || c == ':' || c == '@' || c == '/';
}

}  // namespace

std::string EscapeURLPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  AppendPercentEscaped(path, IsPathChar, &out);
  return out;
}

std::optional<std::string> PercentDecode(std::string_view s) {
  if (InvalidPercentEscapeAt(s) != std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // The validity scan above guarantees two hex digits after each '%'. For example, "%2f" gives
    // 2*16+15 = 47.
    out.push_back(static_cast<char>(HexDigitValue(s[i + 1]) * 16 + HexDigitValue(s[i + 2])));
    i += 2;
  }
  return out;
}

size_t InvalidPercentEscapeAt(std::string_view s) {
  // After a valid escape the search resumes at i+3, so in "%25%" it is the second '%' that fails,
  // not a digit.
  for (size_t i = s.find('%'); i != std::string_view::npos; i = s.find('%', i + 3)) {
    // i + 2 >= size means fewer than two bytes follow, as in a trailing "%4".
    if (i + 2 >= s.size() || HexDigitValue(s[i + 1]) < 0 || HexDigitValue(s[i + 2]) < 0) return i;
  }
  return std::string_view::npos;
}

std::optional<URLPasswordSpan> FindURLPassword(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  size_t start = sep + 3;
  // The authority ends at the first '/', '?' or '#' after the scheme, so an '@' later in the path
  // is ignored.
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  // rfind takes the last '@' and find then takes the first ':', so the password span may itself
  // contain ':' or '@'.
  size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  size_t colon = url.substr(start, at).find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return URLPasswordSpan{start + colon, start + at};
}

}  // namespace tevra
