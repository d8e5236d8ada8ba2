/*
 * Writes text in quoted forms for messages and parses boolean and integer flag values with
 * strconv-style error texts. Quote, QuoteRune and BackquoteList walk input through DecodeRune and
 * escape each code point with AppendEscapedRune. That function asks IsPrint, a binary search over
 * a sorted range table, whether a character may stay as it is. The parsers report failures through
 * NumError, which itself quotes the input with Quote. Only constant tables are shared; no call
 * depends on another having run first.
 */
#include "cli/literals.h"

#include <algorithm>
#include <iterator>

#include "base/text.h"

namespace tevra::cli {
namespace {

struct CodeRange {
  // Inclusive bounds of one non-printable range.
  uint32_t lo, hi;
};

// IsPrint's binary search needs these sorted by lo and not overlapping.
constexpr CodeRange kNonPrintable[] = {
#include "cli/nonprint_table.inc"
};

// Above U+10FFFF, so it never collides with a decoded code point.
constexpr uint32_t kInvalid = 0xFFFFFFFF;

// The code point at s[i] and its width in bytes; kInvalid (width 1) for a
// byte that does not start valid UTF-8.
uint32_t DecodeRune(std::string_view s, size_t i, size_t* width) {
  char32_t cp;
  *width = DecodeUTF8(s, i, &cp);
  // A width of zero is taken as failure; forcing it to 1 makes callers step one byte, so their
  // loops keep moving.
  if (*width == 0) {
    *width = 1;
    return kInvalid;
  }
  return static_cast<uint32_t>(cp);
}

bool IsPrint(uint32_t r) {
  // Finds the first range starting after r, then steps back to the last one starting at or before
  // it. With ranges [5,9] and [20,30]: r=7 lands in [5,9] and is not printable; r=12 also steps
  // back to [5,9] but lies beyond 9, so it is printable; r=3 precedes every range.
  auto it = std::upper_bound(std::begin(kNonPrintable), std::end(kNonPrintable), r,
                             [](uint32_t v, const CodeRange& cr) { return v < cr.lo; });
  if (it == std::begin(kNonPrintable)) return true;
  --it;
  return r > it->hi;
}

void AppendHex(std::string* out, uint32_t v, int digits) {
  // Writes exactly `digits` lower-case digits, most significant first, dropping higher bits: 0x7F
  // with 2 gives "7f".
  static const char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out->push_back(kHex[(v >> shift) & 0xF]);
}

void AppendEscapedRune(std::string* out, uint32_t r, char quote) {
  // Checked before IsPrint, so the active quote and backslash are escaped whatever the table says;
  // the other quote character is left to the checks below.
  if (r == static_cast<uint32_t>(quote) || r == '\\') {
    out->push_back('\\');
    out->push_back(static_cast<char>(r));
    return;
  }
  if (IsPrint(r)) {
    AppendUTF8(static_cast<char32_t>(r), out);
    return;
  }
  switch (r) {
    case '\a':
      *out += "\\a";
      return;
    case '\b':
      *out += "\\b";
      return;
    case '\f':
      *out += "\\f";
      return;
    case '\n':
      *out += "\\n";
      return;
    case '\r':
      *out += "\\r";
      return;
    case '\t':
      *out += "\\t";
      return;
    case '\v':
      *out += "\\v";
      return;
  }
  // Reached only by non-printable code points without a letter escape: a C0 control or DEL takes
  // two hex digits (0x1B gives \x1b), other code points four, or eight above U+FFFF.
  if (r < ' ' || r == 0x7F) {
    *out += "\\x";
    AppendHex(out, r, 2);
  } else if (r < 0x10000) {
    *out += "\\u";
    AppendHex(out, r, 4);
  } else {
    *out += "\\U";
    AppendHex(out, r, 8);
  }
}

bool CanBackquote(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t width;
    uint32_t r = DecodeRune(s, i, &width);
    i += width;
    // Any valid multi-byte character is allowed except U+FEFF; invalid bytes come back with width
    // 1 and are caught below.
    if (width > 1) {
      if (r == 0xFEFF) return false;  // invisible, so it would mislead between back quotes
      continue;
    }
    if (r == kInvalid || (r < ' ' && r != '\t') || r == '`' || r == 0x7F) return false;
  }
  return true;
}

// Gives e.g. `strconv.ParseInt: parsing "12x": invalid syntax`, with the input written by Quote.
Status NumError(std::string_view func, std::string_view s, std::string_view reason) {
  return Status::Error("strconv." + std::string(func) + ": parsing " + Quote(s) + ": " +
                       std::string(reason));
}

// Setting bit 0x20 lowers ASCII capitals; other bytes may change too, but only ASCII letters end
// up in 'a'..'z', which is all that callers compare against.
char Lower(char c) { return static_cast<char>(c | 0x20); }

// Underscores may only separate digits (a base prefix counts as a digit).
bool UnderscoreOK(std::string_view s) {
  // saw holds the previous token: '^' at the start, '0' after a digit or base prefix, '_' after an
  // underscore, '!' after anything else. "1_000" and "0x_ff" pass; "_1", "1__0" and "1_" fail.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t width;
    uint32_t r = DecodeRune(s, i, &width);
    // An invalid byte is written as its own value in \x form, never as kInvalid.
    if (r == kInvalid) {
      out += "\\x";
      AppendHex(&out, static_cast<unsigned char>(s[i]), 2);
    } else {
      AppendEscapedRune(&out, r, '"');
    }
    i += width;
  }
  out += '"';
  return out;
}

std::string QuoteRune(uint32_t r) {
  // Surrogates and values beyond U+10FFFF become U+FFFD before escaping.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  std::string out = "'";
  AppendEscapedRune(&out, r, '\'');
  out += '\'';
  return out;
}

std::string BackquoteList(const std::vector<std::string>& words) {
  // An empty list gives "[]".
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += CanBackquote(words[i]) ? "`" + words[i] + "`" : Quote(words[i]);
  }
  out += ']';
  return out;
}

Result<bool> ParseBoolLiteral(std::string_view s) {
  // Matching is exact and case-sensitive, so "tRue" or " true" fail.
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(std::begin(kTrue), std::end(kTrue), s) != std::end(kTrue)) return true;
  if (std::find(std::begin(kFalse), std::end(kFalse), s) != std::end(kFalse)) return false;
  return NumError("ParseBool", s, "invalid syntax");
}

Result<int64_t> ParseIntLiteral(std::string_view s0) {
  static constexpr std::string_view kFunc = "ParseInt";
  std::string_view s = s0;
  if (s.empty()) return NumError(kFunc, s0, "invalid syntax");
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return NumError(kFunc, s0, "invalid syntax");

  unsigned base = 10;
  // A prefix needs a digit after it (a size of at least 3): "0x" alone takes the octal branch,
  // leaves "x" and fails as invalid syntax; "0" alone leaves nothing and yields 0.
  if (s[0] == '0') {
    if (s.size() >= 3 && Lower(s[1]) == 'b') {
      base = 2, s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
      base = 8, s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
      base = 16, s.remove_prefix(2);
    } else {
      base = 8, s.remove_prefix(1);
    }
  }

  // Digits are read in order and an overflow is reported as soon as it
  // happens, so "99999999999999999999x" is out of range, not a syntax error.
  const uint64_t cutoff = UINT64_MAX / base + 1;
  uint64_t n = 0;
  bool underscores = false;
  for (char c : s) {
    unsigned d;
    // Underscores are skipped here and checked afterwards against the whole input, sign and prefix
    // included.
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = static_cast<unsigned>(Lower(c) - 'a' + 10);
    } else {
      return NumError(kFunc, s0, "invalid syntax");
    }
    // Letters count as digits 10 to 35 and are rejected only against the base, so "0x1g" fails on
    // g (16).
    if (d >= base) return NumError(kFunc, s0, "invalid syntax");
    // An n at or above cutoff would overflow when multiplied by base; for base 10 the cutoff is
    // 1844674407370955162. The n1 < n test then catches a wrap from adding the digit.
    if (n >= cutoff) return NumError(kFunc, s0, "value out of range");
    n *= base;
    uint64_t n1 = n + d;
    if (n1 < n) return NumError(kFunc, s0, "value out of range");
    n = n1;
  }
  if (underscores && !UnderscoreOK(s0)) return NumError(kFunc, s0, "invalid syntax");

  // A positive result must stay below 2^63; a negative one may reach it exactly, giving INT64_MIN,
  // which is returned directly because negating 2^63 as int64_t would overflow.
  const uint64_t limit = uint64_t{1} << 63;
  if (!neg && n >= limit) return NumError(kFunc, s0, "value out of range");
  if (neg && n > limit) return NumError(kFunc, s0, "value out of range");
  if (neg) return n == limit ? INT64_MIN : -static_cast<int64_t>(n);
  return static_cast<int64_t>(n);
}

}  // namespace tevra::cli
