// Text helpers with the Unicode rules the tool's formats rely on.
#pragma once

#include <string>
#include <string_view>

namespace tevra {

// Removes leading and trailing white space in the Unicode sense (ASCII
// blanks, tabs, CR, LF, VT, FF, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000). A byte-order mark is not white
// space. Invalid UTF-8 is never trimmed.
std::string_view TrimSpace(std::string_view text);
// Length in bytes of the white-space character (as TrimSpace counts it)
// that begins at text[i], or 0 when there is none.
size_t SpaceLengthAt(std::string_view text, size_t i);

// Decodes the UTF-8 sequence that starts at text[i] into *out and returns its
// length in bytes, or 0 when the bytes there are not valid UTF-8 (truncated,
// overlong, surrogate or beyond U+10FFFF).
size_t DecodeUTF8(std::string_view text, size_t i, char32_t* out);
// Appends the UTF-8 form of a code point.
void AppendUTF8(char32_t cp, std::string* out);

// `text` with each byte that begins no valid UTF-8 sequence replaced by
// U+FFFD.
std::string ToValidUTF8(std::string_view text);
// True when `text` is entirely valid UTF-8.
bool IsValidUTF8(std::string_view text);

// ASCII-only lower-casing.
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
// `text` with its first letter in lower case, so that a system message reads
// on after a prefix ("Address already in use" -> "address already in use").
// A leading acronym ("EOF", "RPC ...") is left as it is.
std::string LowerFirstLetter(std::string_view text);

// `text` as it may be shown on a terminal when it comes from outside the
// tool (file names, the platform's answers, request lines): every character
// that a terminal would act on instead of showing is written as a visible
// escape, so that it can neither move the cursor, rewrite a line, fake
// another line nor send the terminal a command.
//   C0 controls (U+0000..U+001F): "\t", "\n" and "\r" for tab, LF and CR,
//     "\xNN" with two lower-case hex digits for the others ("\x1b", "\x00");
//   DEL: "\x7f";
//   C1 controls (U+0080..U+009F, the UTF-8 bytes C2 80..C2 9F): "\u0080" ..
//     "\u009f";
//   a byte that begins no valid UTF-8 sequence: "\xNN" (a lone 0x9b is CSI
//     on a terminal that reads 8-bit controls).
// Everything else, valid UTF-8 and the backslash included, is unchanged, so
// ordinary text comes back byte for byte.
std::string VisibleText(std::string_view text);

// Removes leading and trailing blanks and tabs only: the optional white
// space of HTTP header values.
std::string_view TrimBlanks(std::string_view text);

// True when every byte of `text` is an ASCII digit; true for "".
bool AllDigits(std::string_view text);

bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);

}  // namespace tevra
