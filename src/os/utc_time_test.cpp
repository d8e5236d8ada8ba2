#include "os/utc_time.h"

#include <gtest/gtest.h>

namespace tevra::os {
namespace {

// The three date forms HTTP allows, as the preview reads them.
TEST(UtcTime, ParsesTheWholeTextAndConvertsAsUtc) {
  constexpr std::time_t kExample = 784111777;  // 1994-11-06 08:49:37 UTC
  struct Case {
    const char* text;
    const char* format;
    std::optional<std::time_t> seconds;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", "%a, %d %b %Y %H:%M:%S GMT", kExample},
      {"Sunday, 06-Nov-94 08:49:37 GMT", "%A, %d-%b-%y %H:%M:%S GMT", kExample},
      {"Sun Nov  6 08:49:37 1994", "%a %b %e %H:%M:%S %Y", kExample},
      {"Thu, 01 Jan 1970 00:00:00 GMT", "%a, %d %b %Y %H:%M:%S GMT", 0},
      {"Sun, 06 Nov 1994 08:49:37 GMT trailing", "%a, %d %b %Y %H:%M:%S GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37", "%a, %d %b %Y %H:%M:%S GMT", std::nullopt},
      {"yesterday", "%a, %d %b %Y %H:%M:%S GMT", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::tm> tm = ParseCalendar(c.text, c.format);
    ASSERT_EQ(tm.has_value(), c.seconds.has_value()) << c.text;
    if (tm) {
      EXPECT_EQ(UtcSeconds(*tm), *c.seconds) << c.text;
    }
  }
}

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
