// The text conventions the framework's messages share with Go programs: the
// %q and %#q quoting of fmt, and the strconv parsers whose error texts reach
// the user through flag errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace tevra::cli {

// `s` in double quotes with Go's escapes: \a \b \f \n \r \t \v \\ \", \xHH
// for control bytes and invalid UTF-8, \uHHHH / \UHHHHHHHH for other code
// points that are not printable. Printable characters stay as they are.
std::string GoQuote(std::string_view s);

// One character in single quotes, escaped as GoQuote does (' is escaped, "
// is not). `r` is a Unicode code point; a byte above 0x7f counts as the code
// point of the same number, as Go does for %q of a byte.
std::string GoQuoteRune(uint32_t r);

// The %#q form of a list of words: "[`a` `b`]"; a word that cannot be shown
// between back quotes is double-quoted instead.
std::string GoBackquoteList(const std::vector<std::string>& words);

// The truth values Go's strconv.ParseBool accepts; anything else fails with
// `strconv.ParseBool: parsing "<s>": invalid syntax`.
Result<bool> ParseGoBool(std::string_view s);

// A signed 64-bit integer as strconv.ParseInt(s, 0, 64) reads it: optional
// sign, then decimal, or 0x/0o/0b prefixes, or a leading 0 for octal;
// underscores only between digits. Errors read
// `strconv.ParseInt: parsing "<s>": invalid syntax` or `...: value out of range`.
Result<int64_t> ParseGoInt(std::string_view s);

}  // namespace tevra::cli
