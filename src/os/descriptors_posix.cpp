#ifndef _WIN32

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "os/descriptors.h"

#if defined(__linux__) && !TEVRA_PORTABLE_POSIX
#include <dirent.h>
#endif

namespace tevra::os {

DescriptorUse CurrentDescriptorUse() {
  DescriptorUse use;
  rlimit lim{};
  use.limit = 1 << 20;
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
    use.limit = lim.rlim_cur;
  }
  use.open = 64;  // a guess when the system cannot tell
#if defined(__linux__) && !TEVRA_PORTABLE_POSIX
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    use.open = 0;
    while (::readdir(dir) != nullptr) ++use.open;
    ::closedir(dir);
  }
#else
  // Each descriptor below the bound is asked whether it is open. A new
  // descriptor takes the lowest free number, so one above the bound exists
  // only when more than the bound are open, and a limit that large leaves
  // the budget so much room that the count's error plays no part.
  const int bound = static_cast<int>(std::min<uint64_t>(use.limit, 1 << 16));
  use.open = 0;
  for (int fd = 0; fd < bound; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) ++use.open;
  }
#endif
  return use;
}

void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace tevra::os

#endif  // !_WIN32
