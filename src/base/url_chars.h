// Character classes of URLs (RFC 3986) and percent-escapes, shared by the
// platform client, the mock API and the website server.
#pragma once

#include <string>

namespace tevra {

// ALPHA, DIGIT, "-", ".", "_", "~"
bool IsUnreservedURLChar(unsigned char c);
// "!", "$", "&", "'", "(", ")", "*", "+", ",", ";", "="
bool IsSubDelimURLChar(unsigned char c);
// The value of a hexadecimal digit, or -1.
int HexDigitValue(char c);
// Appends "%XY" with upper-case hexadecimal digits.
void AppendPercentEscape(unsigned char c, std::string* out);

}  // namespace tevra
