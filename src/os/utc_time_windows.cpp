// Calendar conversions on Windows, whose C library has no strptime or
// timegm.
#ifdef _WIN32

#include "os/utc_time.h"
#include "os/utc_time_internal.h"

namespace tevra::os {

std::tm UtcCalendar(std::time_t t) {
  std::tm tm{};
  gmtime_s(&tm, &t);
  return tm;
}

std::optional<std::tm> ParseCalendar(const std::string& text, const char* format) {
  return internal::ReadCalendar(text, format);
}

std::time_t UtcSeconds(std::tm tm) { return _mkgmtime(&tm); }

}  // namespace tevra::os

#endif  // _WIN32
