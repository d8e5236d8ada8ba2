/*
 * POSIX pipes built on pipe(2), marked close-on-exec. The writer loops over partial writes and
 * interrupted calls until every byte is out.
 */
#ifndef _WIN32

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "os/pipe.h"

namespace tevra::os {

Result<PipeEnds> OpenPipe() {
  int fds[2];
  if (pipe(fds) != 0) return ErrnoStatus("pipe", errno);
  // FD_CLOEXEC keeps both ends out of programs started with exec.
  for (int fd : fds) fcntl(fd, F_SETFD, FD_CLOEXEC);
  return PipeEnds{fds[0], fds[1]};
}

Status WriteToPipe(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    // A signal that interrupts the write before anything is written retries the same data.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoStatus("write", errno);
    // A partial write leaves the rest for the next turn.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Status::OK();
}

void ClosePipeEnd(int fd) {
  if (fd >= 0) close(fd);
}

}  // namespace tevra::os

#endif  // !_WIN32
