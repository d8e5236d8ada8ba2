// Calendar conversions in UTC that POSIX and Windows spell differently.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace tevra::os {

// The UTC calendar fields of `t` (gmtime_r).
std::tm UtcCalendar(std::time_t t);

// The fields read from the whole of `text` by the strptime-style `format`
// (%a %A %b %d %e %y %Y %H %M %S, in the C locale); nullopt when the text
// does not match or has more after it.
std::optional<std::tm> ParseCalendar(const std::string& text, const char* format);

// The time `tm` names, read as UTC (timegm).
std::time_t UtcSeconds(std::tm tm);

}  // namespace tevra::os
