#include <cctype>
#include <cstring>

#include "os/utc_time_internal.h"

namespace tevra::os::internal {
namespace {

constexpr const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool StartsWithIgnoringCase(const char* text, const char* prefix, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// The index of the longest full or three-letter name at `*at`, which moves
// past it; -1 when none is there.
template <size_t N>
int ReadName(const char** at, const char* const (&names)[N]) {
  int found = -1;
  size_t longest = 0;
  for (size_t i = 0; i < N; ++i) {
    for (size_t length : {std::strlen(names[i]), size_t{3}}) {
      if (length > longest && StartsWithIgnoringCase(*at, names[i], length)) {
        found = static_cast<int>(i);
        longest = length;
      }
    }
  }
  *at += longest;
  return found;
}

// A number of at most `width` digits in [low, high] after any white space
// at `*at`, which moves past it; -1 when none is there. A digit that would
// take it past `high` is left for what follows.
int ReadNumber(const char** at, int width, int low, int high) {
  while (IsSpace(**at)) ++*at;
  if (!std::isdigit(static_cast<unsigned char>(**at))) return -1;
  int value = 0;
  do {
    value = value * 10 + (*(*at)++ - '0');
  } while (--width > 0 && value * 10 <= high && std::isdigit(static_cast<unsigned char>(**at)));
  return value < low || value > high ? -1 : value;
}

}  // namespace

std::optional<std::tm> ReadCalendar(const std::string& text, const char* format) {
  std::tm tm{};
  const char* at = text.c_str();
  for (const char* f = format; *f != '\0'; ++f) {
    if (IsSpace(*f)) {
      while (IsSpace(*at)) ++at;
      continue;
    }
    if (*f != '%') {
      if (*at++ != *f) return std::nullopt;
      continue;
    }
    int value = 0;
    switch (*++f) {
      case 'a':
      case 'A':
        value = tm.tm_wday = ReadName(&at, kDays);
        break;
      case 'b':
        value = tm.tm_mon = ReadName(&at, kMonths);
        break;
      case 'd':
      case 'e':
        value = tm.tm_mday = ReadNumber(&at, 2, 1, 31);
        break;
      case 'H':
        value = tm.tm_hour = ReadNumber(&at, 2, 0, 23);
        break;
      case 'M':
        value = tm.tm_min = ReadNumber(&at, 2, 0, 59);
        break;
      case 'S':
        value = tm.tm_sec = ReadNumber(&at, 2, 0, 61);
        break;
      case 'y':
        value = ReadNumber(&at, 2, 0, 99);
        tm.tm_year = value >= 69 ? value : value + 100;
        break;
      case 'Y':
        value = ReadNumber(&at, 4, 0, 9999);
        tm.tm_year = value - 1900;
        break;
      case '%':
        if (*at++ != '%') return std::nullopt;
        break;
      default:  // a conversion this reader does not know
        return std::nullopt;
    }
    if (value < 0) return std::nullopt;
  }
  if (*at != '\0') return std::nullopt;
  return tm;
}

}  // namespace tevra::os::internal
