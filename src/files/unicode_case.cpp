#include "files/unicode_case.h"

#include "base/text.h"

#include <locale.h>
#include <wctype.h>

namespace tevra::files {
namespace {

// glibc's C.UTF-8 locale carries the Unicode case tables; it is built in
// since glibc 2.35, so it needs no installed locale data. The locale object
// is created once and never freed.
locale_t UTF8Locale() {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

template <bool kUpper>
std::string MapCase(std::string_view text) {
  locale_t loc = UTF8Locale();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t len = DecodeUTF8(text, i, &c);
    if (len == 0) {
      out += text[i++];
      continue;
    }
    if (c < 0x80) {
      if (kUpper && c >= 'a' && c <= 'z') c -= 'a' - 'A';
      if (!kUpper && c >= 'A' && c <= 'Z') c += 'a' - 'A';
    } else if (loc != static_cast<locale_t>(0)) {
      c = static_cast<char32_t>(kUpper ? towupper_l(static_cast<wint_t>(c), loc)
                                       : towlower_l(static_cast<wint_t>(c), loc));
    }
    AppendUTF8(c, &out);
    i += len;
  }
  return out;
}

}  // namespace

std::string UnicodeLower(std::string_view text) { return MapCase<false>(text); }
std::string UnicodeUpper(std::string_view text) { return MapCase<true>(text); }

}  // namespace tevra::files
