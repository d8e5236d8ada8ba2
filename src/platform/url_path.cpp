#include "platform/url_path.h"

#include "base/url_chars.h"

namespace tevra::platform {
namespace {

// What a path segment may hold unescaped: unreserved characters,
// sub-delimiters, ":" and "@". "%", "?" and "#" are escaped so that a name
// holding them addresses that very file.
bool KeptInSegment(unsigned char c) {
  return IsUnreservedURLChar(c) || IsSubDelimURLChar(c) || c == ':' || c == '@';
}

}  // namespace

std::string EscapePath(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '/' || KeptInSegment(c)) {
      out += ch;
    } else {
      AppendPercentEscape(c, &out);
    }
  }
  return out;
}

}  // namespace tevra::platform
