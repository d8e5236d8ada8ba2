#include "web/site_root.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "files/project_files.h"

namespace tevra::web {
namespace {

// Steps the kernel refuses when opening beneath the root; without
// RESOLVE_NO_SYMLINKS links are followed as long as they stay beneath.
constexpr uint64_t kBeneath = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;

int OpenBeneath(int dir_fd, const char* rel, int flags, uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = resolve;
  return static_cast<int>(::syscall(SYS_openat2, dir_fd, rel, &how, sizeof how));
}

bool SameFile(int a, int b) {
  struct stat sa {
  }, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

OpenedFile Failed(int err) {
  // Leaving the root, or a chain of links too long to follow, reads as a
  // name that is not there.
  if (err == EXDEV || err == ELOOP) err = ENOENT;
  return {nullptr, err};
}

}  // namespace

bool HasSecretSegment(std::string_view clean_path) {
  size_t start = 0;
  while (start <= clean_path.size()) {
    size_t end = clean_path.find('/', start);
    if (end == std::string_view::npos) end = clean_path.size();
    if (files::IsSecretName(clean_path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

SiteRoot::SiteRoot(std::string path) : path_(std::move(path)) {
  char* real = ::realpath(path_.c_str(), nullptr);
  if (real == nullptr) {
    error_ = errno;
    return;
  }
  real_ = real;
  std::free(real);
  int fd = ::open(real_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  dir_ = std::make_shared<const OpenFile>(fd);
}

OpenedFile SiteRoot::Open(std::string_view clean_path, int flags) const {
  if (!dir_) return {nullptr, error_};
  if (clean_path.find('\0') != std::string_view::npos || HasSecretSegment(clean_path)) {
    return {nullptr, ENOENT};
  }
  size_t first = clean_path.find_first_not_of('/');
  std::string rel = first == std::string_view::npos ? "." : std::string(clean_path.substr(first));
  flags |= O_CLOEXEC;
  // Most names involve no link, and then the name that was checked above is
  // the file's own.
  int fd = OpenBeneath(dir_->fd(), rel.c_str(), flags, kBeneath | RESOLVE_NO_SYMLINKS);
  if (fd >= 0) return {std::make_shared<const OpenFile>(fd), 0};
  if (errno != ELOOP && errno != ENOSYS) return Failed(errno);
  return OpenThroughLinks(rel, clean_path, flags);
}

// A link on the way (or a kernel without openat2): find the name the path
// leads to without opening the file itself, judge that name, and open it
// with links refused, making sure it is still the same file.
OpenedFile SiteRoot::OpenThroughLinks(const std::string& rel, std::string_view clean_path,
                                      int flags) const {
  int probe_fd = ::openat(dir_->fd(), rel.c_str(), O_PATH | O_CLOEXEC);
  if (probe_fd < 0) return Failed(errno);
  OpenFile probe(probe_fd);
  std::string real = RealPathOf(probe_fd, clean_path);
  std::string_view below;
  if (real == real_) {
    below = "/";
  } else if (real_ == "/" && real.starts_with('/')) {
    below = real;
  } else if (real.size() > real_.size() && real.starts_with(real_) && real[real_.size()] == '/') {
    below = std::string_view(real).substr(real_.size());
  } else {
    return {nullptr, ENOENT};
  }
  if (HasSecretSegment(below)) return {nullptr, ENOENT};
  std::string real_rel = below == "/" ? "." : std::string(below.substr(1));
  int fd = OpenBeneath(dir_->fd(), real_rel.c_str(), flags, kBeneath | RESOLVE_NO_SYMLINKS);
  if (fd < 0 && errno == ENOSYS) fd = ::openat(dir_->fd(), real_rel.c_str(), flags | O_NOFOLLOW);
  if (fd < 0) return Failed(errno);
  auto file = std::make_shared<const OpenFile>(fd);
  // Replaced since it was judged: treat it as gone.
  if (!SameFile(fd, probe_fd)) return {nullptr, ENOENT};
  return {std::move(file), 0};
}

std::string SiteRoot::RealPathOf(int fd, std::string_view clean_path) const {
  char buf[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n > 0 && static_cast<size_t>(n) < sizeof buf && buf[0] == '/') {
    return std::string(buf, static_cast<size_t>(n));
  }
  // No /proc: resolve the name again and accept the answer only when it
  // names the file that is open.
  std::string joined = real_ == "/" ? std::string(clean_path) : real_ + std::string(clean_path);
  char* real = ::realpath(joined.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string out = real;
  std::free(real);
  int check = ::open(out.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW);
  if (check < 0) return "";
  OpenFile checked(check);
  return SameFile(fd, check) ? out : "";
}

}  // namespace tevra::web
