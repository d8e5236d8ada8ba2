// Opening beneath a folder on Linux, macOS and the BSDs.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>

#include "os/beneath.h"
#include "os/file_posix.h"

#if defined(__linux__) && !TEVRA_PORTABLE_POSIX
#include <linux/openat2.h>
#include <sys/syscall.h>
#define TEVRA_OPENAT2 1
#else
#define TEVRA_OPENAT2 0
#endif

namespace tevra::os {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

#if TEVRA_OPENAT2

// Steps the kernel refuses when opening beneath the folder; without
// RESOLVE_NO_SYMLINKS links are followed as long as they stay beneath.
constexpr uint64_t kBeneath = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;

// The part of `real` below the folder `root` ("/" for the folder itself),
// or false when `real` is outside it.
bool BelowRoot(const std::string& root, const std::string& real, std::string_view* below) {
  if (real == root) {
    *below = "/";
  } else if (root == "/" && real.starts_with('/')) {
    *below = real;
  } else if (real.size() > root.size() && real.starts_with(root) && real[root.size()] == '/') {
    *below = std::string_view(real).substr(root.size());
  } else {
    return false;
  }
  return true;
}

bool SameFile(int a, int b) {
  struct stat sa {
  }, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && SameFile(sa, sb);
}

int OpenAt2(int dir_fd, const char* rel, int flags, mode_t mode, uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  if (flags & O_CREAT) how.mode = mode;
  how.resolve = resolve;
  return static_cast<int>(::syscall(SYS_openat2, dir_fd, rel, &how, sizeof how));
}

// The real path of the open `fd`, reached as `rel` below `root`: from
// /proc, or by resolving the name again and accepting the answer only
// when it names the file that is open.
std::string RealPathOf(const std::string& root, int fd, const std::string& rel) {
  char buf[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n > 0 && static_cast<size_t>(n) < sizeof buf && buf[0] == '/') {
    return std::string(buf, static_cast<size_t>(n));
  }
  std::string joined = root == "/" ? "/" + rel : root + "/" + rel;
  char* real = ::realpath(joined.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string out = real;
  std::free(real);
  int check = ::open(out.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW);
  if (check < 0) return "";
  File owned(check);
  return SameFile(fd, check) ? out : "";
}

// A link on the way (or a kernel without openat2): find the file the path
// leads to without opening it, judge its real path, and open that path with
// links refused, making sure it is still the same file.
Opened OpenThroughLinks(int dir, const std::string& root, const std::string& rel, int flags,
                        Folder::RefuseBelow refuse, mode_t mode) {
  File probe(::openat(dir, rel.c_str(), O_PATH | O_CLOEXEC));
  if (!probe.valid()) return {File(), errno};
  std::string real = RealPathOf(root, probe.get(), rel);
  std::string_view below;
  if (!BelowRoot(root, real, &below)) return {File(), EXDEV};
  if (refuse != nullptr && refuse(below)) return {File(), ENOENT};
  std::string real_rel = below == "/" ? "." : std::string(below.substr(1));
  int fd = OpenAt2(dir, real_rel.c_str(), flags, mode, kBeneath | RESOLVE_NO_SYMLINKS);
  if (fd < 0 && errno == ENOSYS) fd = ::openat(dir, real_rel.c_str(), flags | O_NOFOLLOW, mode);
  if (fd < 0) return {File(), errno};
  File file(fd);
  // Replaced since it was judged: treat it as gone.
  if (!SameFile(fd, probe.get())) return {File(), ENOENT};
  return {std::move(file), 0};
}

Opened OpenBeneath(int dir, const std::string& root, std::string_view rel_view, int flags,
                   Folder::RefuseBelow refuse, mode_t mode) {
  std::string rel(rel_view);
  // Most names involve no link, and then the name asked for is the file's
  // own.
  int fd = OpenAt2(dir, rel.c_str(), flags, mode, kBeneath | RESOLVE_NO_SYMLINKS);
  if (fd >= 0) return {File(fd), 0};
  if (errno != ELOOP && errno != ENOSYS) return {File(), errno};
  return OpenThroughLinks(dir, root, rel, flags, refuse, mode);
}

#else  // !TEVRA_OPENAT2

// Folders on the way are opened only to be searched: a folder that may be
// searched but not listed can still be passed through, as with openat2.
#if defined(O_SEARCH)
constexpr int kSearchOnly = O_SEARCH;
#elif defined(O_PATH)
constexpr int kSearchOnly = O_PATH;
#else
constexpr int kSearchOnly = O_RDONLY;
#endif
constexpr int kFolderFlags = kSearchOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// As many links as Linux follows in one path.
constexpr int kMaxLinks = 40;

// Resolves a path below the folder one name at a time, as the kernel would,
// but with every link read and followed here: folders are opened with
// O_NOFOLLOW, the folder itself is recognised by device and inode, and ".."
// below the folder is taken back off the path walked rather than opened, so
// no step can climb out unnoticed. A link may lead outside and back in; the
// answer depends only on where the path finally lands, as with openat2 plus
// the real-path check on Linux.
class BeneathWalk {
 public:
  BeneathWalk(int root_fd, const std::string& root)
      : root_fd_(root_fd), root_is_slash_(root == "/") {
    if (::fstat(root_fd, &root_st_) != 0) root_st_ = {};
  }

  // Opens `rel` with `flags` (probe: only checks that it leads inside).
  Opened Run(std::string_view rel, int flags, bool probe, Folder::RefuseBelow refuse, mode_t mode) {
    Push(rel);
    while (!pending_.empty()) {
      std::string name = std::move(pending_.front());
      pending_.pop_front();
      if (name.empty() || name == ".") continue;
      if (name == "..") {
        if (int err = Up(); err != 0) return {File(), err};
        continue;
      }
      if (!pending_.empty()) {
        if (int err = Down(name); err != 0) return {File(), err};
        continue;
      }
      struct stat st {};
      if (!inside_) {
        // Outside the folder only a link or a folder leading back in helps.
        if (::fstatat(Current(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          return {File(), errno};
        }
        int err = S_ISLNK(st.st_mode) ? Follow(name) : S_ISDIR(st.st_mode) ? Down(name) : EXDEV;
        if (err != 0) return {File(), err};
        continue;
      }
      if (::fstatat(Current(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        int err = errno;
        if (err == ENOENT && (flags & O_CREAT) && !linked_ && !probe) {
          int fd = ::openat(Current(), name.c_str(), flags | O_NOFOLLOW, mode);
          if (fd >= 0) return {File(fd), 0};
          err = errno;
          if (!IsLink(name)) return {File(), err};
          if (int e = Follow(name); e != 0) return {File(), e};
          continue;
        }
        return {File(), err};
      }
      if (S_ISLNK(st.st_mode)) {
        if (int err = Follow(name); err != 0) return {File(), err};
        continue;
      }
      if (Refused(refuse, name)) return {File(), ENOENT};
      if (probe) return {File(), 0};
      int open_flags = flags | O_NOFOLLOW;
      if (linked_) open_flags &= ~O_CREAT;
      int fd = ::openat(Current(), name.c_str(), open_flags, mode);
      if (fd < 0) {
        int err = errno;
        // Made a link since its status was read: follow it.
        if (!IsLink(name)) return {File(), err};
        if (int e = Follow(name); e != 0) return {File(), e};
        continue;
      }
      File file(fd);
      // Replaced by another file since it was judged: treat it as gone.
      struct stat opened {};
      if (::fstat(fd, &opened) != 0 || !SameFile(opened, st)) return {File(), ENOENT};
      return {std::move(file), 0};
    }
    // The path ends at a folder: the folder itself is opened.
    if (!inside_) return {File(), EXDEV};
    if (Refused(refuse, "")) return {File(), ENOENT};
    if (probe) return {File(), 0};
    int fd = ::openat(Current(), ".", flags & ~O_CREAT, mode);
    if (fd < 0) return {File(), errno};
    return {File(fd), 0};
  }

 private:
  int Current() const {
    if (!inside_) return outside_.get();
    return folders_.empty() ? root_fd_ : folders_.back().get();
  }

  void Push(std::string_view path) {
    std::deque<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
      size_t slash = path.find('/', start);
      if (slash == std::string_view::npos) slash = path.size();
      names.emplace_back(path.substr(start, slash - start));
      start = slash + 1;
    }
    pending_.insert(pending_.begin(), names.begin(), names.end());
  }

  bool IsLink(const std::string& name) const {
    struct stat st {};
    return ::fstatat(Current(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
  }

  // Steps into the folder `name`; a link there is followed instead.
  int Down(const std::string& name) {
    int fd = ::openat(Current(), name.c_str(), kFolderFlags);
    if (fd < 0) {
      int err = errno;
      return IsLink(name) ? Follow(name) : err;
    }
    File next(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (SameFile(st, root_st_)) {
      EnterRoot();
    } else if (inside_) {
      folders_.push_back(std::move(next));
      names_.push_back(name);
    } else {
      outside_ = std::move(next);
    }
    return 0;
  }

  int Up() {
    if (inside_ && !folders_.empty()) {
      folders_.pop_back();
      names_.pop_back();
      return 0;
    }
    // Leaving the folder by name is refused, as RESOLVE_BENEATH does; a
    // link may lead out and back in.
    if (inside_ && !linked_) return EXDEV;
    if (inside_ && root_is_slash_) return 0;
    int fd = ::openat(Current(), "..", kFolderFlags);
    if (fd < 0) return errno;
    File next(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (SameFile(st, root_st_)) {
      EnterRoot();
    } else {
      inside_ = false;
      outside_ = std::move(next);
    }
    return 0;
  }

  void EnterRoot() {
    inside_ = true;
    folders_.clear();
    names_.clear();
    outside_.Reset();
  }

  // Replaces the link `name` in the current folder by its target.
  int Follow(const std::string& name) {
    if (++links_ > kMaxLinks) return ELOOP;
    linked_ = true;
    char buf[PATH_MAX];
    ssize_t n = ::readlinkat(Current(), name.c_str(), buf, sizeof buf);
    if (n < 0) return errno;
    if (n == 0) return ENOENT;
    std::string_view target(buf, static_cast<size_t>(n));
    Push(target);
    if (target[0] == '/') {
      if (root_is_slash_) {
        EnterRoot();
        return 0;
      }
      int fd = ::open("/", kFolderFlags);
      if (fd < 0) return errno;
      inside_ = false;
      outside_.Reset(fd);
    }
    return 0;
  }

  // The refuse rule on the path walked below the folder, plus `last`.
  bool Refused(Folder::RefuseBelow refuse, const std::string& last) const {
    if (refuse == nullptr || !linked_) return false;
    std::string below;
    for (const std::string& name : names_) below += "/" + name;
    if (!last.empty()) below += "/" + last;
    if (below.empty()) below = "/";
    return refuse(below);
  }

  const int root_fd_;
  const bool root_is_slash_;
  struct stat root_st_ {};
  bool inside_ = true;
  bool linked_ = false;
  int links_ = 0;
  // The folders below the root down to the current one, and their names.
  std::vector<File> folders_;
  std::vector<std::string> names_;
  // The current folder while the walk is outside the root.
  File outside_;
  std::deque<std::string> pending_;
};

#endif  // TEVRA_OPENAT2

}  // namespace

Folder::Folder(const std::string& path) {
  char* real = ::realpath(path.empty() ? "." : path.c_str(), nullptr);
  if (real == nullptr) {
    error_ = errno;
    return;
  }
  real_ = real;
  std::free(real);
#if TEVRA_OPENAT2
  dir_.Reset(::open(real_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
#else
  dir_.Reset(::open(real_.c_str(), kSearchOnly | O_DIRECTORY | O_CLOEXEC));
#endif
  if (!dir_.valid()) error_ = errno;
}

Opened Folder::Open(std::string_view rel, unsigned flags, RefuseBelow refuse, unsigned mode) const {
  if (!dir_.valid()) return {File(), error_};
#if TEVRA_OPENAT2
  return OpenBeneath(dir_.get(), real_, rel, PosixOpenFlags(flags), refuse,
                     static_cast<mode_t>(mode));
#else
  return BeneathWalk(dir_.get(), real_)
      .Run(rel, PosixOpenFlags(flags), false, refuse, static_cast<mode_t>(mode));
#endif
}

int Folder::Probe(std::string_view rel, RefuseBelow refuse) const {
  if (!dir_.valid()) return error_;
#if TEVRA_OPENAT2
  return OpenBeneath(dir_.get(), real_, rel, O_PATH | O_CLOEXEC, refuse, 0).error;
#else
  return BeneathWalk(dir_.get(), real_).Run(rel, O_RDONLY | O_CLOEXEC, true, refuse, 0).error;
#endif
}

}  // namespace tevra::os

#endif  // !_WIN32
