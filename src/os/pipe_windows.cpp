/*
 * Windows pipes made through the C runtime, in binary mode and not inherited. The writer sends the
 * data in chunks small enough for _write's unsigned count and int result.
 */
#ifdef _WIN32

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "os/pipe.h"

namespace tevra::os {

Result<PipeEnds> OpenPipe() {
  int fds[2];
  // 64 KiB of pipe buffer. _O_BINARY keeps newlines from being translated, and _O_NOINHERIT keeps
  // child processes from getting the ends.
  if (_pipe(fds, 64 * 1024, _O_BINARY | _O_NOINHERIT) != 0) return ErrnoStatus("pipe", errno);
  return PipeEnds{fds[0], fds[1]};
}

Status WriteToPipe(int fd, std::string_view data) {
  while (!data.empty()) {
    // A cap of 1 GiB per call keeps the count within what _write's int result can report.
    unsigned chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<unsigned>(data.size());
    int n = _write(fd, data.data(), chunk);
    if (n < 0) return ErrnoStatus("write", errno);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Status::OK();
}

void ClosePipeEnd(int fd) {
  if (fd >= 0) _close(fd);
}

}  // namespace tevra::os

#endif  // _WIN32
