// The system's secure source on Linux, macOS and the BSDs.
#ifndef _WIN32

#include <cerrno>

#include "os/random.h"

#if defined(__linux__) && !TEVRA_PORTABLE_POSIX
#include <sys/random.h>
#else
#include <unistd.h>  // getentropy
#endif

namespace tevra::os {

Status RandomBytes(void* out, size_t n) {
  auto* bytes = static_cast<unsigned char*>(out);
#if defined(__linux__) && !TEVRA_PORTABLE_POSIX
  size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(bytes + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return ErrnoStatus("getrandom", errno);
    got += static_cast<size_t>(r);
  }
#else
  // getentropy hands out at most 256 bytes a call.
  for (size_t got = 0; got < n;) {
    size_t chunk = n - got < 256 ? n - got : 256;
    if (getentropy(bytes + got, chunk) != 0) return ErrnoStatus("getentropy", errno);
    got += chunk;
  }
#endif
  return Status::OK();
}

}  // namespace tevra::os

#endif  // !_WIN32
