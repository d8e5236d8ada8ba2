/*
 * Table-driven checks of ParseDuration and FormatDuration. They cover accepted texts with their
 * exact nanosecond counts, refused texts with their full error messages, and formatted values that
 * must parse back to the same count.
 */
#include "base/duration.h"

#include <gtest/gtest.h>

namespace tevra {
namespace {

using std::chrono::nanoseconds;

TEST(DurationTest, Accepted) {
  // The last case is exactly INT64_MAX, the largest total the parser allows; both micro spellings
  // are covered as well.
  const std::pair<const char*, int64_t> cases[] = {
      {"0", 0},
      {"-0", 0},
      {"250ms", 250'000'000},
      {"1.5s", 1'500'000'000},
      {"1m30s", 90'000'000'000},
      {"2h", 7'200'000'000'000},
      {"1h2m3s4ms5us6ns", 3'723'004'005'006},
      {"300us", 300'000},
      {"300\u00b5s", 300'000},
      {".5s", 500'000'000},
      {"1.s", 1'000'000'000},
      {"+5ms", 5'000'000},
      {"0s", 0},
      {"0.000000001s", 1},
      {"9223372036854775807ns", INT64_MAX},
  };
  for (const auto& [text, nanos] : cases) {
    auto d = ParseDuration(text);
    // ASSERT ends the test on a failed parse, so d-> on the next line is never reached with an
    // error result.
    ASSERT_TRUE(d.ok()) << text << ": " << d.status().message();
    EXPECT_EQ(d->count(), nanos) << text;
  }
}

TEST(DurationTest, Refused) {
  // "9223372036854775808ns" is one past INT64_MAX and overflows in the digit loop. "3000000h" and
  // "2562047h48m" overflow at the unit multiply and at the sum respectively.
  const std::pair<const char*, const char*> cases[] = {
      {"", "time: invalid duration \"\""},
      {"300", "time: missing unit in duration \"300\""},
      {"1.5", "time: missing unit in duration \"1.5\""},
      {"5x", "time: unknown unit \"x\" in duration \"5x\""},
      {"5 s", "time: unknown unit \" s\" in duration \"5 s\""},
      {"ms", "time: invalid duration \"ms\""},
      {".s", "time: invalid duration \".s\""},
      {"-1s", "time: negative duration \"-1s\""},
      {"1s-", "time: unknown unit \"s-\" in duration \"1s-\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"3000000h", "time: invalid duration \"3000000h\""},
      {"2562047h48m", "time: invalid duration \"2562047h48m\""},
  };
  for (const auto& [text, message] : cases) {
    auto d = ParseDuration(text);
    ASSERT_FALSE(d.ok()) << text;
    EXPECT_EQ(d.status().message(), message) << text;
  }
}

TEST(DurationTest, FormattedAsTypedBack) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0s"},
      {750, "750ns"},
      {1'500, "1.5\u00b5s"},
      {500'000'000, "500ms"},
      {1'250'000, "1.25ms"},
      {1'000'000'000, "1s"},
      {1'500'000'000, "1.5s"},
      {60'000'000'000, "1m0s"},
      {90'000'000'000, "1m30s"},
      {7'200'000'000'000, "2h0m0s"},
      {3'723'004'005'006, "1h2m3.004005006s"},
      {-2'000'000'000, "-2s"},
  };
  for (const auto& [nanos, text] : cases) {
    EXPECT_EQ(FormatDuration(nanoseconds(nanos)), text) << nanos;
    auto back = ParseDuration(text);
    // Negative values are not read back, because the parser refuses a leading minus on any
    // non-zero text. -1 marks a failed parse and can never equal a count that is zero or more.
    if (nanos >= 0) {
      EXPECT_EQ(back.ok() ? back->count() : -1, nanos) << text;
    }
  }
}

}  // namespace
}  // namespace tevra
