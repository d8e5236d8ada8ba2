// Writing one string as a YAML scalar that reads back as the same string.
#pragma once

#include <string>
#include <string_view>

namespace tevra::config {

// True when `text` written plain would not read back as the same string under
// YAML 1.1 or 1.2 rules: empty, null and boolean words (~, null, yes, no, on,
// off, y, n, true, false in their usual capitalisations), numbers in any
// notation (0x, 0o, 0b, leading-0 octal, 1_000, .5, 1e3, 1:30, .inf, .nan),
// dates, leading or trailing blanks, an indicator character first, ": " or
// " #" inside, a final ':', control or non-printable characters, or bytes
// that are not UTF-8.
bool NeedsYAMLQuotes(std::string_view text);

// `text` plain when that reads back unchanged, else double-quoted with YAML
// escapes for '"', '\\', control and non-printable characters. Bytes that are
// not valid UTF-8 are kept as they are inside the quotes.
std::string QuoteYAMLScalar(std::string_view text);

}  // namespace tevra::config
