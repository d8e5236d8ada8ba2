#include "base/timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tevra {
namespace {

// Sets the process's time zone from a TZ string, or the system's own with
// nullptr.
void SetTimeZone(const char* tz) {
#ifdef _WIN32
  _putenv_s("TZ", tz ? tz : "");
  _tzset();
#else
  if (tz) {
    setenv("TZ", tz, 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
#endif
}

TEST(Timestamp, RFC3339WithNumericOffsetOrZ) {
  auto when = std::chrono::system_clock::from_time_t(1781657342);  // 2026-06-17T00:49:02Z
  const std::pair<const char*, const char*> cases[] = {
      // Fixed offsets, which every C library reads.
      {"UTC0", "2026-06-17T00:49:02Z"},
      {"XST-2", "2026-06-17T02:49:02+02:00"},
      {"YST2:30", "2026-06-16T22:19:02-02:30"},
#ifndef _WIN32
      // Named zones with summer time (the tz database).
      {"UTC", "2026-06-17T00:49:02Z"},
      {"Europe/Berlin", "2026-06-17T02:49:02+02:00"},
      {"America/St_Johns", "2026-06-16T22:19:02-02:30"},
#endif
  };
  for (const auto& [tz, want] : cases) {
    SetTimeZone(tz);
    EXPECT_EQ(FormatTimestamp(when), want) << tz;
  }
  SetTimeZone(nullptr);
}

}  // namespace
}  // namespace tevra
