/*
 * Formats a time point as local RFC 3339 text. The zone offset comes from reading the local
 * broken-down time back as if it were UTC and subtracting the real epoch seconds.
 */
#include "base/timestamp.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace tevra {

std::string FormatTimestamp(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  // The zone offset is how far the local wall-clock reading is ahead of UTC.
  using namespace std::chrono;
  sys_days date = year{local.tm_year + 1900} / month(static_cast<unsigned>(local.tm_mon + 1)) /
                  day(static_cast<unsigned>(local.tm_mday));
  auto wall = date + hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec};
  // For example, 00:49:02Z in a +02:00 zone reads 02:49:02 locally, so off is 7200 and prints
  // "+02:00"; an off of 9000 prints "+02:30".
  long off = static_cast<long>((wall - sys_seconds{seconds{t}}).count());
  if (off == 0) {
    std::snprintf(buf + n, sizeof buf - n, "Z");
  } else {
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    std::snprintf(buf + n, sizeof buf - n, "%c%02ld:%02ld", sign, off / 3600, (off / 60) % 60);
  }
  return buf;
}

}  // namespace tevra
