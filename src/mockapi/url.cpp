/*
 * Parses a request target into a lower-case scheme, an authority, a percent-decoded path and an
 * undecoded query, and also gives query escaping, Base64 and password hiding for URLs sent
 * elsewhere. ParseURL works in a fixed order: it rejects control bytes, cuts off the fragment,
 * peels off a scheme, then the query, then an authority after "//", and percent-decodes what is
 * left as the path. ValidAuthority and the character tests only check text and never change it.
 * The three encoding helpers share no state with the parser.
 */
#include "mockapi/url.h"

#include <cctype>

#include "base/text.h"
#include "base/url_chars.h"

namespace tevra::mockapi {
namespace {

// InvalidPercentEscapeAt gives npos when it finds no malformed escape, and any other position
// fails the text.
bool ValidEscapes(std::string_view s) {
  return InvalidPercentEscapeAt(s) == std::string_view::npos;
}

// Characters a host name may hold besides letters and digits (sub-delims,
// the unreserved marks, ":" for the port and "%" for escapes).
bool ValidHostChar(unsigned char c) {
  return c >= 0x80 || IsUnreservedURLChar(c) || IsSubDelimURLChar(c) || c == ':' || c == '%' ||
         c == '"' || c == '<' || c == '>';
}

// "@" is allowed because ValidAuthority splits at the last "@", so any earlier "@" belongs to the
// userinfo.
bool ValidUserinfoChar(unsigned char c) {
  return c >= 0x80 || IsUnreservedURLChar(c) || IsSubDelimURLChar(c) || c == ':' || c == '%' ||
         c == '@';
}

// Splits at the last "@": for "u@a@host:80" the userinfo is "u@a" and the host is "host:80". Only
// the userinfo's characters and escapes are checked, not its structure.
bool ValidAuthority(std::string_view authority) {
  size_t at = authority.rfind('@');
  std::string_view host = authority;
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    for (unsigned char c : userinfo) {
      if (!ValidUserinfoChar(c)) return false;
    }
    if (!ValidEscapes(userinfo)) return false;
    host = authority.substr(at + 1);
  }
  // For a bracketed host only the closing "]" and what follows it are checked: nothing after it,
  // or ":" and digits. The text inside the brackets is not examined here.
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view rest = host.substr(close + 1);
    if (rest.empty()) return true;
    return rest.front() == ':' && AllDigits(rest.substr(1));
  }
  // The part after the last colon must be all digits, so "host:8x" fails here before any character
  // check runs.
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && !AllDigits(host.substr(colon + 1))) return false;
  for (unsigned char c : host) {
    if (!ValidHostChar(c)) return false;
  }
  return ValidEscapes(host);
}

}  // namespace

// Bytes below 0x20 and DEL fail the whole target at once, before any splitting.
std::optional<ParsedURL> ParseURL(std::string_view raw) {
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  }
  // The fragment is removed first, so a "?", ":" or "//" inside it never affects the scheme, query
  // or authority split. Its escapes are still checked.
  size_t hash = raw.find('#');
  if (hash != std::string_view::npos) {
    if (!ValidEscapes(raw.substr(hash + 1))) return std::nullopt;
    raw = raw.substr(0, hash);
  }
  ParsedURL url;
  // The bare "*" target is returned as a path with no scheme, before the scheme scan could misread
  // it.
  if (raw == "*") {
    url.path = "*";
    return url;
  }
  std::string_view rest = raw;
  // A scheme is letters first, then letters, digits, "+", "-" or "."; any
  // other character before the first colon makes the text a plain path.
  for (size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return std::nullopt;  // missing protocol scheme
      for (char s : raw.substr(0, i)) url.scheme += static_cast<char>(std::tolower(s));
      rest = raw.substr(i + 1);
    }
    break;
  }
  // The query is split off at the first "?" of what is left and kept exactly as written. Only the
  // path is decoded.
  size_t q = rest.find('?');
  if (q != std::string_view::npos) {
    url.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  // Without a leading "/": with a scheme the URL is opaque ("mailto:x"), and its path and
  // authority stay empty. Without a scheme, a colon in the first segment fails: "_x:1" has no
  // scheme because "_" stops the scan, and then "_x:1" is rejected.
  if (rest.empty() || rest.front() != '/') {
    if (!url.scheme.empty()) {
      url.opaque = true;
      return url;
    }
    size_t slash = rest.find('/');
    if (rest.substr(0, slash).find(':') != std::string_view::npos) return std::nullopt;
  }
  if ((!url.scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
    std::string_view after = rest.substr(2);
    size_t slash = after.find('/');
    std::string_view authority = after.substr(0, slash);
    if (!ValidAuthority(authority)) return std::nullopt;
    url.authority = std::string(authority);
    rest = slash == std::string_view::npos ? std::string_view() : after.substr(slash);
  }
  // The path is decoded only after the query and authority are cut off, so an escaped "%3F" in the
  // path cannot start a query.
  auto path = PercentDecode(rest);
  if (!path) return std::nullopt;
  url.path = std::move(*path);
  return url;
}

// Example: "a b&" becomes "a+b%26": the blank becomes "+", and "&" is not unreserved, so it is
// percent-escaped.
std::string QueryEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (IsUnreservedURLChar(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      AppendPercentEscape(c, &out);
    }
  }
  return out;
}

// Every 3 input bytes make 4 output characters, and a final 1 or 2 bytes make 4 characters with
// "=" padding. For 5 bytes, the loop emits one group, and then left is 2, which gives 3 characters
// and "=": 8 in total, as (5+2)/3*4 reserves.
std::string Base64(std::string_view data) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  // "i + 2 < size" stops the loop before any incomplete group, so data[i + 2] is always in range.
  for (; i + 2 < data.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                 (static_cast<unsigned char>(data[i + 1]) << 8) |
                 static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // With one byte left, only the top 12 bits hold data, so two characters are written and then
  // "==". With two bytes left, three characters are written and then "=".
  if (size_t left = data.size() - i; left > 0) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    if (left == 2) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string RedactPassword(std::string_view url) {
  auto span = FindURLPassword(url);
  if (!span) return std::string(url);
  return std::string(url.substr(0, span->colon + 1)) + "xxxxx" + std::string(url.substr(span->at));
}

}  // namespace tevra::mockapi
