/*
 * Maps UTF-8 text to lower or upper case one decoded code point at a time, re-encoding each mapped
 * value.
 */
#include "files/unicode_case.h"

#include "base/text.h"
#include "os/case_map.h"

namespace tevra::files {
namespace {

template <bool kUpper>
std::string MapCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t len = DecodeUTF8(text, i, &c);
    // An undecodable byte is copied unchanged, and decoding resumes at the next byte.
    if (len == 0) {
      out += text[i++];
      continue;
    }
    AppendUTF8(kUpper ? os::UpperCodePoint(c) : os::LowerCodePoint(c), &out);
    i += len;
  }
  return out;
}

}  // namespace

std::string UnicodeLower(std::string_view text) { return MapCase<false>(text); }
std::string UnicodeUpper(std::string_view text) { return MapCase<true>(text); }

}  // namespace tevra::files
