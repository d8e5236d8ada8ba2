// Case mapping of UTF-8 text in the Unicode sense, one code point at a time
// (the simple mappings: "É" <-> "é", "Σ" <-> "σ"). Bytes that are not valid
// UTF-8 are kept as they are.
#pragma once

#include <string>
#include <string_view>

namespace tevra::files {

std::string UnicodeLower(std::string_view text);
std::string UnicodeUpper(std::string_view text);

}  // namespace tevra::files
