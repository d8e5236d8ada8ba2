// Calendar conversions on Linux, macOS and the BSDs.
#ifndef _WIN32

#include <time.h>

#include "os/utc_time.h"

namespace tevra::os {

std::tm UtcCalendar(std::time_t t) {
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  return tm;
}

std::optional<std::tm> ParseCalendar(const std::string& text, const char* format) {
  std::tm tm{};
  const char* end = ::strptime(text.c_str(), format, &tm);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return tm;
}

std::time_t UtcSeconds(std::tm tm) { return ::timegm(&tm); }

}  // namespace tevra::os

#endif  // !_WIN32
