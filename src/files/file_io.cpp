#include "files/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace tevra::files {

void FileDescriptor::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Status FileDescriptor::Close(std::string_view what) {
  if (fd_ < 0) return Status::OK();
  int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0) return ErrnoStatus("close " + std::string(what), errno);
  return Status::OK();
}

namespace {

// Appends everything from the current offset of `fd` to its end to `*out`.
// Reads go straight into the string's spare capacity, at most 1 MiB at a
// time; only when none is left do they go through a small buffer, so a
// string reserved exactly for its content is not grown just to see the end.
Status AppendAll(int fd, std::string* out, std::string_view what) {
  constexpr size_t kMaxRead = size_t{1} << 20;
  char buf[8192];
  for (;;) {
    size_t used = out->size();
    size_t room = std::min(out->capacity() - used, kMaxRead);
    ssize_t n;
    int err;
    if (room > 0) {
      out->resize(used + room);
      n = ::read(fd, out->data() + used, room);
      err = errno;
      out->resize(used + (n > 0 ? static_cast<size_t>(n) : 0));
    } else {
      n = ::read(fd, buf, sizeof buf);
      err = errno;
      if (n > 0) out->append(buf, static_cast<size_t>(n));
    }
    if (n < 0) {
      if (err == EINTR) continue;
      return ErrnoStatus("read " + std::string(what), err);
    }
    if (n == 0) return Status::OK();
  }
}

}  // namespace

Result<std::string> ReadAll(int fd, std::string_view what) {
  std::string out;
  if (Status s = AppendAll(fd, &out, what); !s.ok()) return s;
  return out;
}

Result<std::string> ReadWholeFile(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return ErrnoStatus("open " + path, errno);
  return ReadAll(fd.get(), path);
}

Status AppendFile(const std::string& path, std::string* out) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return ErrnoStatus("open " + path, errno);
  return AppendAll(fd.get(), out, path);
}

Status WriteAll(int fd, std::string_view data, std::string_view what) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoStatus("write " + std::string(what), errno);
    }
    done += static_cast<size_t>(n);
  }
  return Status::OK();
}

Status WriteTextFile(const std::string& path, std::string_view text) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.valid()) return ErrnoStatus("open " + path, errno);
  if (Status s = WriteAll(fd.get(), text, path); !s.ok()) return s;
  return fd.Close(path);
}

Status ReplaceFile(const std::string& path, std::string_view data, const ReplaceOptions& options) {
  std::string target = path;
  struct stat st;
  if (options.follow_link && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  mode_t mode = options.new_file_mode;
  bool existed = false;
  int rc = options.follow_link ? ::stat(target.c_str(), &st) : ::lstat(target.c_str(), &st);
  if (rc == 0) {
    if (S_ISDIR(st.st_mode)) return ErrnoStatus("open " + path, EISDIR);
    if (S_ISREG(st.st_mode)) {
      existed = true;
      if (options.keep_mode) mode = st.st_mode & 07777;
      if (options.require_write_access && ::access(target.c_str(), W_OK) != 0) {
        return ErrnoStatus("open " + path, errno);
      }
    }
  }

  std::string tmp = target + ".tmp-XXXXXX";
  FileDescriptor fd(::mkstemp(tmp.data()));
  if (!fd.valid()) return ErrnoStatus("open " + tmp, errno);
  Status s = WriteAll(fd.get(), data, tmp);
  if (s.ok() && ::fchmod(fd.get(), mode) != 0) s = ErrnoStatus("chmod " + tmp, errno);
  if (s.ok() && options.keep_owner && existed &&
      (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
    (void)!::fchown(fd.get(), st.st_uid, st.st_gid);
  }
  if (s.ok() && ::fsync(fd.get()) != 0) s = ErrnoStatus("sync " + tmp, errno);
  if (Status c = fd.Close(tmp); s.ok()) s = c;
  if (s.ok() && ::rename(tmp.c_str(), target.c_str()) != 0) {
    s = ErrnoStatus("rename " + tmp + " " + target, errno);
  }
  if (!s.ok()) ::unlink(tmp.c_str());
  return s;
}

}  // namespace tevra::files
