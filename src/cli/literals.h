// How the framework writes texts into its messages and reads flag values:
// quoted strings and characters, lists of words in back quotes, and the
// boolean and integer forms a flag accepts, with the error texts that reach
// the user through flag errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace tevra::cli {

// `s` in double quotes. `"` and `\` get a backslash; the controls that have
// one get their letter escape (\a \b \f \n \r \t \v); other C0 controls, DEL
// and every byte that does not start valid UTF-8 become \xHH; any other code
// point that is not printable becomes \uHHHH, or \UHHHHHHHH above U+FFFF
// (lower-case hex digits). Printable means a letter, mark, number,
// punctuation or symbol in Unicode's categories, or the ASCII space
// (nonprint_table.inc lists the rest); printable characters stay as they are.
std::string Quote(std::string_view s);

// One character in single quotes, escaped as Quote does (' is escaped, "
// is not). `r` is a Unicode code point (a byte above 0x7f counts as the code
// point of the same number); a surrogate or a value beyond U+10FFFF is shown
// as U+FFFD.
std::string QuoteRune(uint32_t r);

// A list of words in square brackets, separated by blanks, each word in
// back quotes: "[`a` `b`]". A word that holds a back quote, a control other
// than tab, DEL, invalid UTF-8 or U+FEFF is written as Quote writes it.
std::string BackquoteList(const std::vector<std::string>& words);

// A boolean flag value: "1", "t", "T", "TRUE", "true", "True" are true and
// "0", "f", "F", "FALSE", "false", "False" are false; anything else fails
// with `strconv.ParseBool: parsing "<s>": invalid syntax` (<s> as Quote
// writes it).
Result<bool> ParseBoolLiteral(std::string_view s);

// An integer flag value: an optional sign, then decimal digits, or a 0x, 0o
// or 0b prefix (either case) for hexadecimal, octal or binary, or a leading
// 0 for octal; underscores may stand only between digits (the prefix counts
// as one). The value must fit a signed 64-bit integer. Errors read
// `strconv.ParseInt: parsing "<s>": invalid syntax` or `...: value out of
// range`; digits are read in order, so an overflow is reported even when a
// bad character follows.
Result<int64_t> ParseIntLiteral(std::string_view s);

}  // namespace tevra::cli
