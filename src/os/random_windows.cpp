// The system's secure source on Windows.
#ifdef _WIN32

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include "os/random.h"

namespace tevra::os {

Status RandomBytes(void* out, size_t n) {
  auto* bytes = static_cast<unsigned char*>(out);
  for (size_t got = 0; got < n;) {
    ULONG chunk = n - got < 0x10000000 ? static_cast<ULONG>(n - got) : 0x10000000;
    NTSTATUS s = BCryptGenRandom(nullptr, bytes + got, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (s != 0) return Status::Error("BCryptGenRandom: status " + std::to_string(s));
    got += chunk;
  }
  return Status::OK();
}

}  // namespace tevra::os

#endif  // _WIN32
