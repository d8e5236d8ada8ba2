// Case mapping on Linux, macOS and the BSDs: the C library's wide-character
// tables of a UTF-8 locale.
#ifndef _WIN32

#include <locale.h>
#include <wctype.h>

#include "os/case_map.h"

#if defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__) || \
    defined(__DragonFly__)
#include <xlocale.h>
#endif

namespace tevra::os {
namespace {

// glibc's C.UTF-8 locale carries the Unicode case tables; it is built in
// since glibc 2.35, so it needs no installed locale data. The locale object
// is created once and never freed.
locale_t UTF8Locale() {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

char32_t UpperCodePoint(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
  locale_t loc = UTF8Locale();
  if (loc == static_cast<locale_t>(0)) return c;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
}

char32_t LowerCodePoint(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  locale_t loc = UTF8Locale();
  if (loc == static_cast<locale_t>(0)) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

}  // namespace tevra::os

#endif  // !_WIN32
