/*
 * Parses duration text into 64-bit nanoseconds and formats nanoseconds back into text that the
 * parser reads again. ParseDuration handles the sign first. It then walks the rest as
 * number-and-unit segments, converts each with UnitNanos and adds it to a running total, refusing
 * any sum above INT64_MAX. FormatDuration picks one unit below a second and an h/m/s chain from a
 * second on. A shared lambda writes fractions without trailing zeros.
 */
#include "base/duration.h"

#include <cstdint>
#include <string>

namespace tevra {
namespace {

// Every message quotes the whole input text, not just the segment that failed.
Status DurationError(std::string_view what, std::string_view text) {
  return Status::Error("time: " + std::string(what) + " duration \"" + std::string(text) + "\"");
}

// Nanoseconds per unit; 0 when the unit is unknown.
int64_t UnitNanos(std::string_view unit) {
  // Matching is exact and case-sensitive, so "MS" gets 0. The two extra micro spellings are the
  // micro sign and the Greek mu, both in UTF-8.
  if (unit == "ns") return 1;
  if (unit == "us" || unit == "\u00b5s" || unit == "\u03bcs") return 1000;
  if (unit == "ms") return 1000 * 1000;
  if (unit == "s") return 1000 * 1000 * 1000;
  // The int64_t operand keeps the product in 64 bits; 60 * 10^9 = 6e10 would overflow a 32-bit
  // int.
  if (unit == "m") return int64_t{60} * 1000 * 1000 * 1000;
  if (unit == "h") return int64_t{3600} * 1000 * 1000 * 1000;
  return 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  std::string_view s = text;
  if (!s.empty() && s[0] == '-') {
    // A minus is accepted only when nothing but '-', '+', '0' and '.' follow it, as in "-0" or
    // "-0.0". "-0s" contains 's' and is refused as negative, and so is "-" alone, because of the
    // size check.
    if (s.find_first_not_of("-+0.") == std::string_view::npos && s.size() > 1) {
      return std::chrono::nanoseconds(0);  // "-0" is still no time
    }
    return DurationError("negative", text);
  }
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  // "0" is the only text accepted without a unit; "00" and "0.0" fall through and fail as missing
  // a unit.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return DurationError("invalid", text);

  // Whole nanoseconds in 64 bits; a sum beyond that is refused.
  constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
  uint64_t total = 0;
  while (!s.empty()) {
    if (!IsDigit(s[0]) && s[0] != '.') return DurationError("invalid", text);
    uint64_t whole = 0;
    bool overflow = false;
    size_t i = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      // whole * 10 + digit stays within kMax exactly when whole <= (kMax - digit) / 10. After an
      // overflow the remaining digits are still consumed, so i reaches the unit, and the segment
      // is refused below.
      if (whole > (kMax - (s[i] - '0')) / 10) overflow = true;
      if (!overflow) whole = whole * 10 + static_cast<uint64_t>(s[i] - '0');
    }
    bool had_whole = i > 0;
    uint64_t frac = 0, scale = 1;
    bool had_frac = false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      for (; i < s.size() && IsDigit(s[i]); ++i) {
        had_frac = true;
        // Digits past what can matter are dropped, not rounded.
        if (scale <= kMax / 10) {
          frac = frac * 10 + static_cast<uint64_t>(s[i] - '0');
          scale *= 10;
        }
      }
    }
    // Catches ".s" and "." followed by nothing, where neither part has a digit.
    if (!had_whole && !had_frac) return DurationError("invalid", text);
    if (overflow) return DurationError("invalid", text);
    size_t u = i;
    while (u < s.size() && s[u] != '.' && !IsDigit(s[u])) ++u;
    std::string_view unit = s.substr(i, u - i);
    if (unit.empty()) return DurationError("missing unit in", text);
    int64_t per = UnitNanos(unit);
    if (per == 0) {
      return Status::Error("time: unknown unit \"" + std::string(unit) + "\" in duration \"" +
                           std::string(text) + "\"");
    }
    uint64_t unit_nanos = static_cast<uint64_t>(per);
    // For example, "3000000h" gives 3e6, which is above kMax / 3.6e12 (about 2562047), so it is
    // refused.
    if (whole > kMax / unit_nanos) return DurationError("invalid", text);
    uint64_t value = whole * unit_nanos;
    if (frac > 0) {
      // frac / scale of a unit, computed without overflowing.
      long double part = static_cast<long double>(frac) * unit_nanos / scale;
      value += static_cast<uint64_t>(part);
    }
    // For "2562047h48m": 9223369200000000000 + 2880000000000 is above kMax, so the input is
    // refused.
    if (value > kMax - total) return DurationError("invalid", text);
    total += value;
    s.remove_prefix(u);
  }
  return std::chrono::nanoseconds(static_cast<int64_t>(total));
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  int64_t count = d.count();
  if (count == 0) return "0s";
  // The magnitude is taken in unsigned arithmetic so that INT64_MIN's 2^63 is representable.
  uint64_t n = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  const std::string sign = count < 0 ? "-" : "";
  // `whole` units and `part` of `per`, with the fraction's trailing zeros cut.
  auto number = [](uint64_t whole, uint64_t part, uint64_t per) {
    std::string text = std::to_string(whole);
    if (part == 0) return text;
    // Adding per and dropping the leading '1' zero-pads part to per's width. Part 5 of 1000 gives
    // "005" (1.005µs); part 500 gives "500", which trims to "5".
    std::string digits = std::to_string(part + per).substr(1);
    digits.erase(digits.find_last_not_of('0') + 1);
    return text + "." + digits;
  };
  constexpr uint64_t kSecond = 1000 * 1000 * 1000;
  if (n < 1000) return sign + std::to_string(n) + "ns";
  if (n < 1000 * 1000) return sign + number(n / 1000, n % 1000, 1000) + "\u00b5s";
  if (n < kSecond) return sign + number(n / 1000000, n % 1000000, 1000000) + "ms";
  uint64_t seconds = n / kSecond;
  // For 3723004005006ns: seconds is 3723, giving "3.004005006s", and minutes is 62, giving "2m"
  // and then "1h".
  std::string text = number(seconds % 60, n % kSecond, kSecond) + "s";
  uint64_t minutes = seconds / 60;
  if (minutes > 0) {
    text = std::to_string(minutes % 60) + "m" + text;
    // Hours are not wrapped, and the minute and second fields are always written once hours are.
    if (minutes >= 60) text = std::to_string(minutes / 60) + "h" + text;
  }
  return sign + text;
}

}  // namespace tevra
