// Durations as people type them on the command line: "250ms", "1.5s",
// "1m30s", "2h".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/status.h"

namespace tevra {

// Parses a sequence of decimal numbers, each with an optional fraction and a
// unit: "ns", "us" (or "µs"), "ms", "s", "m", "h". "0" alone means no time.
// Errors (the reason only, for the caller to place):
//   time: invalid duration "<text>"            (empty, sign, stray characters)
//   time: missing unit in duration "<text>"    ("300")
//   time: unknown unit "<unit>" in duration "<text>"
//   time: negative duration "<text>"           (a delay cannot be negative)
// Values beyond what nanoseconds in 64 bits hold are invalid.
Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

// The shortest text ParseDuration reads back as `d`: "0s"; below a second
// one unit with a fraction where needed ("750ns", "1.5µs", "500ms");
// from a second on hours, minutes and seconds, the leading ones only when
// not zero ("1s", "1.5s", "1m30s", "2h0m0s").
std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace tevra
