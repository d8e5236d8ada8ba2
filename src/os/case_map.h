// Case mapping of one Unicode code point from the system's own tables: the
// simple, one-to-one mappings ("É" <-> "é", "Σ" <-> "σ"). A code point with no
// single-code-point mapping comes back as it is ("ß" stays "ß").
#pragma once

namespace tevra::os {

char32_t UpperCodePoint(char32_t c);
char32_t LowerCodePoint(char32_t c);

}  // namespace tevra::os
