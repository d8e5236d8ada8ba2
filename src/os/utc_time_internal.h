// Shared by the systems' implementations of ParseCalendar.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace tevra::os::internal {

// ParseCalendar for a C library without strptime, reading as the GNU C
// library's does: a space in `format` takes any run of white space, even
// none; a name takes the full or the abbreviated English name in any case
// (the longest that matches); a number skips white space before it and
// takes at most its width in digits (two; four for %Y) within its range
// (%d %e 1-31, %H 0-23, %M 0-59, %S 0-61, %y 0-99 read as 1969-2068);
// anything else must be there as it is written.
std::optional<std::tm> ReadCalendar(const std::string& text, const char* format);

}  // namespace tevra::os::internal
