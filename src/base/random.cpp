/*
 * Fills buffers with bytes from getrandom and writes them as lower-case hex. RandomHexDigits draws
 * (digits+1)/2 bytes, so 5 digits take 3 bytes and the sixth hex digit is cut.
 */
#include "base/random.h"

#include <sys/random.h>

#include <cerrno>

namespace tevra {

Status RandomBytes(void* out, size_t n) {
  auto* bytes = static_cast<unsigned char*>(out);
  size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(bytes + got, n - got, 0);
    // An interrupted call is retried, and a short read loops for the rest.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return ErrnoStatus("getrandom", errno);
    got += static_cast<size_t>(r);
  }
  return Status::OK();
}

Result<std::string> RandomHexDigits(size_t digits) {
  std::string random((digits + 1) / 2, '\0');
  if (Status s = RandomBytes(random.data(), random.size()); !s.ok()) return s;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(random.size() * 2);
  for (unsigned char b : random) {
    hex += kHex[b >> 4];
    hex += kHex[b & 0xF];
  }
  hex.resize(digits);
  return hex;
}

}  // namespace tevra
