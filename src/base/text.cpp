/*
 * Unicode-aware trimming, UTF-8 decoding, encoding and repair, ASCII case changes, and
 * terminal-safe escaping. DecodeUTF8 is the shared core: TrimSpace, SpaceLengthAt, IsValidUTF8,
 * ToValidUTF8 and VisibleText each step through text with it. A returned length of 0 marks a byte
 * that begins no valid sequence, and each caller decides whether to stop, replace or escape it.
 * SpaceEndingAt lets trimming work backwards from the end.
 */
#include "base/text.h"

namespace tevra {
namespace {

// The default range stops at U+200A, so U+200B just past it is not white space.
bool IsUnicodeSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Length of the white-space code point that ends at text[end-1], or 0.
size_t SpaceEndingAt(std::string_view text, size_t end) {
  // Every space code point is at most 3 bytes long, so 4 is never tried. For "x\xC2\xA0", length 1
  // fails on the lone 0xA0, and length 2 decodes U+00A0 and gives 2.
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    char32_t cp;
    if (DecodeUTF8(text, end - len, &cp) == len) return IsUnicodeSpace(cp) ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    size_t len = DecodeUTF8(text, begin, &cp);
    // Invalid UTF-8 ends the leading trim, so that byte and everything after it stay.
    if (len == 0 || !IsUnicodeSpace(cp)) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t len = SpaceEndingAt(text, end);
    // A byte that ends no valid sequence, such as a trailing 0xFF, stops the trailing trim.
    if (len == 0) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

size_t SpaceLengthAt(std::string_view text, size_t i) {
  char32_t cp;
  // DecodeUTF8 reads text[i] unchecked, so an index at or past the end gives 0 here.
  size_t len = i < text.size() ? DecodeUTF8(text, i, &cp) : 0;
  return len > 0 && IsUnicodeSpace(cp) ? len : 0;
}

size_t DecodeUTF8(std::string_view text, size_t i, char32_t* out) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    *out = c;
    return 1;
  }
  size_t len;
  char32_t cp;
  char32_t min;
  // The lead byte's high bits give the length, its low bits start cp, and min is the smallest
  // value that needs that length. For example, C3 A9 gives (0x03<<6)|0x29 = 0xE9, which is at
  // least 0x80. Continuation bytes and leads F8..FF fall to the else branch.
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
  // This rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and UTF-16
  // surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *out = cp;
  return len;
}

void AppendUTF8(char32_t cp, std::string* out) {
  // Each branch writes the shortest form, with the same thresholds DecodeUTF8 enforces as min.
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

bool IsValidUTF8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    size_t len = DecodeUTF8(text, i, &cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string ToValidUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    size_t len = DecodeUTF8(text, i, &cp);
    if (len == 0) {
      // One U+FFFD goes in per bad byte, then decoding resumes at the next byte. A truncated
      // "\xE2\x82" therefore gives two replacements.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string LowerFirstLetter(std::string_view text) {
  std::string out(text);
  // The second-letter check keeps acronyms: "EOF" stays because 'O' is upper case, while a lone
  // "X" becomes "x".
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z' &&
      (out.size() < 2 || !(out[1] >= 'A' && out[1] <= 'Z'))) {
    out[0] = static_cast<char>(out[0] - 'A' + 'a');
  }
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string VisibleText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp;
    size_t len = DecodeUTF8(text, i, &cp);
    if (len > 1 && cp > 0x9F) {
      out.append(text.substr(i, len));
    } else if (len > 1) {
      out += "\\u00";
      out += kHex[cp >> 4];
      out += kHex[cp & 0xF];
    } else if (len == 1 && c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      // What remains are the other C0 controls, DEL, and bytes that begin no valid sequence (len
      // 0), all written by byte value.
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
    // A byte that begins no valid sequence advances by one, as in ToValidUTF8.
    i += len > 0 ? len : 1;
  }
  return out;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr clamps to text's length, so a prefix longer than text compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  // The size check comes first, because text.size() - suffix.size() would wrap for a longer
  // suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace tevra
