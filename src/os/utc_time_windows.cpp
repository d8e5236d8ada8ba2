// Calendar conversions on Windows, whose C library has no strptime or
// timegm.
#ifdef _WIN32

#include <iomanip>
#include <locale>
#include <sstream>

#include "os/utc_time.h"

namespace tevra::os {

std::tm UtcCalendar(std::time_t t) {
  std::tm tm{};
  gmtime_s(&tm, &t);
  return tm;
}

std::optional<std::tm> ParseCalendar(const std::string& text, const char* format) {
  std::tm tm{};
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  in >> std::get_time(&tm, format);
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return tm;
}

std::time_t UtcSeconds(std::tm tm) { return _mkgmtime(&tm); }

}  // namespace tevra::os

#endif  // _WIN32
