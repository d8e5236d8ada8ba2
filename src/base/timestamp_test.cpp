#include "base/timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tevra {
namespace {

TEST(Timestamp, RFC3339WithNumericOffsetOrZ) {
  auto when = std::chrono::system_clock::from_time_t(1781657342);  // 2026-06-17T00:49:02Z
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(FormatTimestamp(when), "2026-06-17T00:49:02Z");
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  EXPECT_EQ(FormatTimestamp(when), "2026-06-17T02:49:02+02:00");
  setenv("TZ", "America/St_Johns", 1);
  tzset();
  EXPECT_EQ(FormatTimestamp(when), "2026-06-16T22:19:02-02:30");
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace tevra
