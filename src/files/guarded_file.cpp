#include "files/guarded_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace tevra::files {
namespace {

// Steps the kernel refuses when opening beneath the folder; without
// RESOLVE_NO_SYMLINKS links are followed as long as they stay beneath.
constexpr uint64_t kBeneath = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;

int OpenAt2(int dir_fd, const char* rel, int flags, mode_t mode, uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  if (flags & O_CREAT) how.mode = mode;
  how.resolve = resolve;
  return static_cast<int>(::syscall(SYS_openat2, dir_fd, rel, &how, sizeof how));
}

bool SameFile(int a, int b) {
  struct stat sa {
  }, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

OpenedBeneath Failed(int err) { return {FileDescriptor(), err}; }

std::string JoinName(const std::string& dir, std::string_view name) {
  if (dir.empty() || dir == ".") return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

std::string SizeText(size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

GuardedRead Refused(Refusal refusal, size_t max_size, const std::string& path) {
  GuardedRead read;
  read.refusal = refusal;
  read.max_size = max_size;
  read.error = Status::Error("read " + path + ": " + read.Reason());
  return read;
}

GuardedRead Unreadable(Status error) {
  GuardedRead read;
  read.error = std::move(error);
  return read;
}

GuardedRead OpenFailed(int err, size_t max_size, const std::string& path) {
  // A socket, or a device with nothing behind it, cannot be opened at all.
  if (err == ENXIO) return Refused(Refusal::kNotRegular, max_size, path);
  return Unreadable(ErrnoStatus("open " + path, err));
}

// Reads the opened `fd` when it is a regular file of at most `max_size`
// bytes. A file that grows past the cap while it is read is refused too.
GuardedRead ReadOpened(int fd, size_t max_size, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Unreadable(ErrnoStatus("read " + path, errno));
  // A folder stays the read error it always was.
  if (S_ISDIR(st.st_mode)) return Unreadable(ErrnoStatus("read " + path, EISDIR));
  if (!S_ISREG(st.st_mode)) return Refused(Refusal::kNotRegular, max_size, path);
  if (static_cast<uint64_t>(st.st_size) > max_size) {
    return Refused(Refusal::kTooLarge, max_size, path);
  }
  GuardedRead read;
  read.max_size = max_size;
  read.content.reserve(static_cast<size_t>(st.st_size));
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Unreadable(ErrnoStatus("read " + path, errno));
    }
    if (n == 0) return read;
    if (read.content.size() + static_cast<size_t>(n) > max_size) {
      return Refused(Refusal::kTooLarge, max_size, path);
    }
    read.content.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

Folder::Folder(const std::string& path) {
  char* real = ::realpath(path.empty() ? "." : path.c_str(), nullptr);
  if (real == nullptr) {
    error_ = errno;
    return;
  }
  real_ = real;
  std::free(real);
  fd_.Reset(::open(real_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd_.valid()) error_ = errno;
}

OpenedBeneath Folder::Open(std::string_view rel_view, int flags, RefuseBelow refuse,
                           mode_t mode) const {
  if (!fd_.valid()) return Failed(error_);
  std::string rel(rel_view);
  flags |= O_CLOEXEC;
  // Most names involve no link, and then the name asked for is the file's
  // own.
  int fd = OpenAt2(fd_.get(), rel.c_str(), flags, mode, kBeneath | RESOLVE_NO_SYMLINKS);
  if (fd >= 0) return {FileDescriptor(fd), 0};
  if (errno != ELOOP && errno != ENOSYS) return Failed(errno);
  return OpenThroughLinks(rel, flags, refuse, mode);
}

// A link on the way (or a kernel without openat2): find the file the path
// leads to without opening it, judge its real path, and open that path with
// links refused, making sure it is still the same file.
OpenedBeneath Folder::OpenThroughLinks(const std::string& rel, int flags, RefuseBelow refuse,
                                       mode_t mode) const {
  FileDescriptor probe(::openat(fd_.get(), rel.c_str(), O_PATH | O_CLOEXEC));
  if (!probe.valid()) return Failed(errno);
  std::string real = RealPathOf(probe.get(), rel);
  std::string_view below;
  if (real == real_) {
    below = "/";
  } else if (real_ == "/" && real.starts_with('/')) {
    below = real;
  } else if (real.size() > real_.size() && real.starts_with(real_) && real[real_.size()] == '/') {
    below = std::string_view(real).substr(real_.size());
  } else {
    return Failed(EXDEV);
  }
  if (refuse != nullptr && refuse(below)) return Failed(ENOENT);
  std::string real_rel = below == "/" ? "." : std::string(below.substr(1));
  int fd = OpenAt2(fd_.get(), real_rel.c_str(), flags, mode, kBeneath | RESOLVE_NO_SYMLINKS);
  if (fd < 0 && errno == ENOSYS)
    fd = ::openat(fd_.get(), real_rel.c_str(), flags | O_NOFOLLOW, mode);
  if (fd < 0) return Failed(errno);
  FileDescriptor file(fd);
  // Replaced since it was judged: treat it as gone.
  if (!SameFile(fd, probe.get())) return Failed(ENOENT);
  return {std::move(file), 0};
}

std::string Folder::RealPathOf(int fd, const std::string& rel) const {
  char buf[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n > 0 && static_cast<size_t>(n) < sizeof buf && buf[0] == '/') {
    return std::string(buf, static_cast<size_t>(n));
  }
  // No /proc: resolve the name again and accept the answer only when it
  // names the file that is open.
  std::string joined = real_ == "/" ? "/" + rel : real_ + "/" + rel;
  char* real = ::realpath(joined.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string out = real;
  std::free(real);
  FileDescriptor check(::open(out.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW));
  if (!check.valid()) return "";
  return SameFile(fd, check.get()) ? out : "";
}

std::string GuardedRead::Reason() const {
  switch (refusal) {
    case Refusal::kNone:
      return "";
    case Refusal::kLinksOutside:
      return "it links outside the folder";
    case Refusal::kNotRegular:
      return "not a regular file";
    case Refusal::kTooLarge:
      return "larger than " + SizeText(max_size);
  }
  return "";
}

std::string NotReadingWarning(std::string_view name, std::string_view reason) {
  return "  Warning: Not reading " + std::string(name) + ": " + std::string(reason);
}

GuardedRead ReadProjectFile(const std::string& dir, std::string_view name, size_t max_size) {
  const std::string path = JoinName(dir, name);
  Folder folder(dir);
  OpenedBeneath opened = folder.Open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened.fd.valid()) {
    if (opened.error == EXDEV) return Refused(Refusal::kLinksOutside, max_size, path);
    return OpenFailed(opened.error, max_size, path);
  }
  return ReadOpened(opened.fd.get(), max_size, path);
}

GuardedRead ReadRegularFile(const std::string& path, size_t max_size,
                            const RegularFileOptions& options) {
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (options.no_follow) flags |= O_NOFOLLOW;
  FileDescriptor fd(::open(path.c_str(), flags));
  if (!fd.valid()) return OpenFailed(errno, max_size, path);
  return ReadOpened(fd.get(), max_size, path);
}

Status WriteProjectFile(const std::string& dir, std::string_view name, std::string_view text) {
  const std::string path = JoinName(dir, name);
  Folder folder(dir);
  // Not truncated on open: a FIFO or device found there is left untouched.
  OpenedBeneath opened =
      folder.Open(name, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY, nullptr, 0644);
  if (!opened.fd.valid()) {
    if (opened.error == EXDEV)
      return Status::Error("open " + path + ": it links outside the folder");
    // A FIFO that no one reads refuses a non-blocking writer.
    if (opened.error == ENXIO) return Status::Error("open " + path + ": not a regular file");
    return ErrnoStatus("open " + path, opened.error);
  }
  struct stat st {};
  if (::fstat(opened.fd.get(), &st) != 0) return ErrnoStatus("open " + path, errno);
  if (!S_ISREG(st.st_mode)) return Status::Error("open " + path + ": not a regular file");
  if (::ftruncate(opened.fd.get(), 0) != 0) return ErrnoStatus("open " + path, errno);
  if (Status s = WriteAll(opened.fd.get(), text, path); !s.ok()) return s;
  return opened.fd.Close(path);
}

}  // namespace tevra::files
