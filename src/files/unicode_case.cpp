#include "files/unicode_case.h"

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

size_t Decode(std::string_view text, size_t i, char32_t* out) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    *out = c;
    return 1;
  }
  size_t len;
  char32_t cp;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(text[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *out = cp;
  return len;
}

void Encode(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

template <bool kUpper>
std::string MapCase(std::string_view text) {
  locale_t loc = UTF8Locale();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t len = Decode(text, i, &c);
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
    Encode(c, &out);
    i += len;
  }
  return out;
}

}  // namespace

std::string UnicodeLower(std::string_view text) { return MapCase<false>(text); }
std::string UnicodeUpper(std::string_view text) { return MapCase<true>(text); }

}  // namespace tevra::files
