/*
 * Whole-file reads and writes through plain POSIX calls. A call interrupted by a signal (EINTR) is
 * retried, and any other failure becomes an error naming the step and the path.
 */
#include "files/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tevra::files {

Status WriteTextFile(const std::string& path, std::string_view text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return ErrnoStatus("open " + path, errno);
  size_t done = 0;
  // write may take fewer bytes than offered, so done advances until every byte is out.
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Status s = ErrnoStatus("write " + path, errno);
      // The status is built before close, which could change errno.
      close(fd);
      return s;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) return ErrnoStatus("close " + path, errno);
  return Status::OK();
}

Status ReadTextFile(const std::string& path, std::string* out, int* err_no) {
  // Emptied here and again on a read failure, so no error leaves partial content in *out.
  out->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (err_no) *err_no = errno;
    return ErrnoStatus("open " + path, errno);
  }
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (err_no) *err_no = errno;
      Status s = ErrnoStatus("read " + path, errno);
      close(fd);
      out->clear();
      return s;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (err_no) *err_no = 0;
  return Status::OK();
}

}  // namespace tevra::files
