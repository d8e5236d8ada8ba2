// Case mapping on Windows: LCMapStringEx with the invariant locale, which
// maps the same way on every machine whatever its language.
#ifdef _WIN32

#include <windows.h>

#include "os/case_map.h"

namespace tevra::os {
namespace {

char32_t MapCodePoint(char32_t c, DWORD flags) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;
  wchar_t in[2];
  int in_len = 1;
  if (c < 0x10000) {
    in[0] = static_cast<wchar_t>(c);
  } else {
    in[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
    in[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    in_len = 2;
  }
  wchar_t out[4];
  int n = LCMapStringEx(LOCALE_NAME_INVARIANT, flags, in, in_len, out, 4, nullptr, nullptr, 0);
  if (n == 1 && (out[0] < 0xD800 || out[0] > 0xDFFF)) return out[0];
  if (n == 2 && out[0] >= 0xD800 && out[0] <= 0xDBFF && out[1] >= 0xDC00 && out[1] <= 0xDFFF) {
    return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) +
           (static_cast<char32_t>(out[1]) - 0xDC00);
  }
  return c;
}

// Unicode's simple mappings that lead into another script block, which the
// invariant locale's tables leave as they are ("İ" -> "i", the Kelvin sign
// "K" -> "k").
struct Singleton {
  char32_t from, to;
};
constexpr Singleton kLower[] = {
    {0x0130, 0x0069}, {0x2126, 0x03C9}, {0x212A, 0x006B}, {0x212B, 0x00E5}};
constexpr Singleton kUpper[] = {
    {0x0131, 0x0049}, {0x017F, 0x0053}, {0x0345, 0x0399}, {0x1FBE, 0x0399}};

}  // namespace

char32_t UpperCodePoint(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
  for (const Singleton& s : kUpper) {
    if (s.from == c) return s.to;
  }
  return MapCodePoint(c, LCMAP_UPPERCASE);
}

char32_t LowerCodePoint(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  for (const Singleton& s : kLower) {
    if (s.from == c) return s.to;
  }
  return MapCodePoint(c, LCMAP_LOWERCASE);
}

}  // namespace tevra::os

#endif  // _WIN32
