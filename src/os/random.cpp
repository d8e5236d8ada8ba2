/*
 * Turns secure random bytes into lower-case hex digits, two per byte.
 */
#include "os/random.h"

namespace tevra::os {

Result<std::string> RandomHexDigits(size_t digits) {
  // Five digits take three bytes, which give six digits; resize then trims to five.
  std::string random((digits + 1) / 2, '\0');
  if (Status s = RandomBytes(random.data(), random.size()); !s.ok()) return s;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(random.size() * 2);
  for (unsigned char b : random) {
    // The high four bits give the first digit of each pair.
    hex += kHex[b >> 4];
    hex += kHex[b & 0xF];
  }
  hex.resize(digits);
  return hex;
}

}  // namespace tevra::os
