// Time stamps as they appear in JSON documents: RFC 3339 in local time with
// seconds and a numeric zone offset, "Z" for UTC ("2026-12-17T01:49:02+01:00").
#pragma once

#include <chrono>
#include <string>

namespace tevra {

std::string FormatTimestamp(std::chrono::system_clock::time_point when);
inline std::string NowTimestamp() { return FormatTimestamp(std::chrono::system_clock::now()); }

}  // namespace tevra
