#include "os/utc_time.h"

#include <gtest/gtest.h>

#include "os/utc_time_internal.h"

namespace tevra::os {
namespace {

constexpr std::time_t kExample = 784111777;  // 1994-11-06 08:49:37 UTC
constexpr const char* kHttpDate = "%a, %d %b %Y %H:%M:%S GMT";

// The three date forms HTTP allows, as the preview reads them, and how
// strictly each field is read: what strptime takes and what it refuses.
struct Case {
  const char* text;
  const char* format;
  std::optional<std::time_t> seconds;
} const kCases[] = {
    {"Sun, 06 Nov 1994 08:49:37 GMT", kHttpDate, kExample},
    {"Sunday, 06-Nov-94 08:49:37 GMT", "%A, %d-%b-%y %H:%M:%S GMT", kExample},
    {"Sun Nov  6 08:49:37 1994", "%a %b %e %H:%M:%S %Y", kExample},
    {"Thu, 01 Jan 1970 00:00:00 GMT", kHttpDate, 0},
    // Names in any case, full or short, for either conversion; numbers
    // with or without their leading zero; a space takes any run of them.
    {"sunday, 6 NOVEMBER 1994 8:49:37 GMT", kHttpDate, kExample},
    {"Sun,06 Nov 1994   08:49:37 GMT", kHttpDate, kExample},
    {"Sun, 06-Nov-68 08:49:37 GMT", "%A, %d-%b-%y %H:%M:%S GMT", 3119417377},
    {"Sun, 06-Nov-70 08:49:37 GMT", "%A, %d-%b-%y %H:%M:%S GMT", 26729377},
    {"Sun, 06 Nov 1994 08:49:60 GMT", kHttpDate, kExample + 23},
    // Whatever is left over or missing, out of range or too long.
    {"Sun, 06 Nov 1994 08:49:37 GMT trailing", kHttpDate, std::nullopt},
    {"Sun, 06 Nov 1994 08:49:37 GMT ", kHttpDate, std::nullopt},
    {"Sun, 06 Nov 1994 08:49:37", kHttpDate, std::nullopt},
    {"Sun, 06 Nov 1994 08:49:37 gmt", kHttpDate, std::nullopt},
    {" Sun, 06 Nov 1994 08:49:37 GMT", kHttpDate, std::nullopt},
    {"Sun, 32 Nov 1994 08:49:37 GMT", kHttpDate, std::nullopt},
    {"Sun, 006 Nov 1994 08:49:37 GMT", kHttpDate, std::nullopt},
    {"Sun, 06 Nov 1994 24:00:00 GMT", kHttpDate, std::nullopt},
    {"Sun, 06 Nov 1994 08:60:00 GMT", kHttpDate, std::nullopt},
    {"Sun, 06 Nov 19945 08:49:37 GMT", kHttpDate, std::nullopt},
    {"Sun, 06 Nox 1994 08:49:37 GMT", kHttpDate, std::nullopt},
    {"Su, 06 Nov 1994 08:49:37 GMT", kHttpDate, std::nullopt},
    {"Sun, 06 Nov 1994 08:49:-7 GMT", kHttpDate, std::nullopt},
    {"yesterday", kHttpDate, std::nullopt},
    {"", kHttpDate, std::nullopt},
};

template <typename Parse>
void ExpectCases(Parse parse) {
  for (const Case& c : kCases) {
    std::optional<std::tm> tm = parse(c.text, c.format);
    ASSERT_EQ(tm.has_value(), c.seconds.has_value()) << c.text;
    if (tm) {
      EXPECT_EQ(UtcSeconds(*tm), *c.seconds) << c.text;
    }
  }
}

TEST(UtcTime, ParsesTheWholeTextAndConvertsAsUtc) { ExpectCases(ParseCalendar); }

// The reader Windows uses, held here to the same table (which strptime
// passes on POSIX systems).
TEST(UtcTime, TheReaderWithoutStrptimeIsAsStrictAsStrptime) { ExpectCases(internal::ReadCalendar); }

TEST(UtcTime, CalendarOfASecondCount) {
  std::tm tm = UtcCalendar(784111777);
  EXPECT_EQ(tm.tm_year, 94);
  EXPECT_EQ(tm.tm_mon, 10);
  EXPECT_EQ(tm.tm_mday, 6);
  EXPECT_EQ(tm.tm_hour, 8);
  EXPECT_EQ(tm.tm_min, 49);
  EXPECT_EQ(tm.tm_sec, 37);
  EXPECT_EQ(tm.tm_wday, 0);
  EXPECT_EQ(UtcSeconds(tm), 784111777);
}

}  // namespace
}  // namespace tevra::os
