// Character classes of URLs (RFC 3986) and percent-escapes, shared by the
// platform client, the mock API and the website server.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tevra {

// ALPHA, DIGIT, "-", ".", "_", "~"
bool IsUnreservedURLChar(unsigned char c);
// "!", "$", "&", "'", "(", ")", "*", "+", ",", ";", "="
bool IsSubDelimURLChar(unsigned char c);
// The value of a hexadecimal digit, or -1.
int HexDigitValue(char c);
// Appends "%XY" with upper-case hexadecimal digits.
void AppendPercentEscape(unsigned char c, std::string* out);
// Appends text with every byte for which keep() is false written as "%XY".
// Each URL form has its own set of bytes kept; that set is the parameter.
void AppendPercentEscaped(std::string_view text, bool (*keep)(unsigned char), std::string* out);

// Escapes a decoded path for a URL: keeps unreserved characters,
// sub-delimiters, ":", "@" and "/", escapes every other byte as %XY. So "#",
// "?", "%" and blanks inside a name address that very name instead of
// starting a query, a fragment or an escape. "." and ".." segments are left
// as they are.
std::string EscapeURLPath(std::string_view path);

// Decodes every "%XY" escape; nullopt when a "%" begins no valid escape.
// "+" stays as it is.
std::optional<std::string> PercentDecode(std::string_view s);
// The position of the first "%" in s not followed by two hexadecimal
// digits, or npos when every escape is valid (PercentDecode's rule).
size_t InvalidPercentEscapeAt(std::string_view s);

// Where the password of an absolute URL's userinfo lies: `colon` is the
// offset of the ":" before it and `at` that of the "@" after it (so
// "s://u:pw@h" gives 5 and 8). Nothing when the URL has no "://", no "@" in
// its authority, or no ":" in its userinfo.
struct URLPasswordSpan {
  size_t colon = 0;
  size_t at = 0;
};
std::optional<URLPasswordSpan> FindURLPassword(std::string_view url);

}  // namespace tevra
