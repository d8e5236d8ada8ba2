// Files and folders on Linux, macOS and the BSDs.
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "os/file.h"
#include "os/file_posix.h"

namespace tevra::os {

void File::Reset(NativeFile native) {
  // Any negative value counts as holding nothing, so kNoFile (-1) is never closed; an error from
  // this close is dropped, and Close reports one.
  if (native_ >= 0) ::close(native_);
  native_ = native;
}

Status File::Close(std::string_view what) {
  if (native_ < 0) return Status::OK();
  // The handle is cleared before the result is checked, so the destructor never closes the same
  // descriptor a second time, even after an error.
  if (::close(std::exchange(native_, kNoFile)) != 0) {
    return ErrnoStatus("close " + std::string(what), errno);
  }
  return Status::OK();
}

int PosixOpenFlags(unsigned flags) {
  // O_CLOEXEC keeps every descriptor opened here out of child processes. Write alone gives
  // O_WRONLY; read, or neither flag, gives O_RDONLY, so only kOpenRead|kOpenWrite gives O_RDWR.
  int out = O_CLOEXEC;
  if ((flags & kOpenRead) && (flags & kOpenWrite)) {
    out |= O_RDWR;
  } else if (flags & kOpenWrite) {
    out |= O_WRONLY;
  } else {
    out |= O_RDONLY;
  }
  if (flags & kOpenCreate) out |= O_CREAT;
  if (flags & kOpenTruncate) out |= O_TRUNC;
  if (flags & kOpenNoFollow) out |= O_NOFOLLOW;
  // O_NOCTTY rides with non-blocking so that a terminal opened this way never becomes the
  // controlling one.
  if (flags & kOpenNonBlocking) out |= O_NONBLOCK | O_NOCTTY;
  return out;
}

FileStatus ToFileStatus(const struct stat& st) {
  FileStatus out;
  if (S_ISREG(st.st_mode)) {
    out.kind = FileKind::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    out.kind = FileKind::kDirectory;
  } else if (S_ISLNK(st.st_mode)) {
    out.kind = FileKind::kLink;
  } else {
    // FIFOs, sockets and devices land here, so this mapping never yields kUnknown.
    out.kind = FileKind::kOther;
  }
  out.size = static_cast<uint64_t>(st.st_size);
#if defined(__APPLE__)
  out.mtime = st.st_mtimespec.tv_sec;
  out.mtime_nsec = st.st_mtimespec.tv_nsec;
#else
  out.mtime = st.st_mtim.tv_sec;
  out.mtime_nsec = st.st_mtim.tv_nsec;
#endif
  out.device = static_cast<uint64_t>(st.st_dev);
  out.inode = static_cast<uint64_t>(st.st_ino);
  // 07777 keeps the permission bits with setuid, setgid and sticky, and drops the file-type bits.
  out.mode = static_cast<unsigned>(st.st_mode & 07777);
  out.uid = static_cast<unsigned>(st.st_uid);
  out.gid = static_cast<unsigned>(st.st_gid);
  return out;
}

Opened OpenPath(const std::string& path, unsigned flags, unsigned mode) {
  // `mode` is used only when O_CREAT is set. The raw errno goes back so callers can tell ENOENT
  // from EACCES or ELOOP.
  int fd = ::open(path.c_str(), PosixOpenFlags(flags), static_cast<mode_t>(mode));
  if (fd < 0) return {File(), errno};
  return {File(fd), 0};
}

Result<FileStatus> Stat(NativeFile file, std::string_view what) {
  struct stat st {};
  if (::fstat(file, &st) != 0) return ErrnoStatus(what, errno);
  return ToFileStatus(st);
}

Result<FileStatus> StatPath(const std::string& path, bool follow_links, std::string_view what) {
  struct stat st {};
  // lstat describes a link itself instead of the file it points to.
  int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return ErrnoStatus(what, errno);
  return ToFileStatus(st);
}

Result<size_t> Read(NativeFile file, void* buf, size_t n, std::string_view what) {
  for (;;) {
    // A read interrupted by a signal before any byte moves fails with EINTR; the loop retries it
    // instead of reporting an error.
    ssize_t got = ::read(file, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return ErrnoStatus(what, errno);
  }
}

Result<size_t> ReadAt(NativeFile file, void* buf, size_t n, uint64_t offset,
                      std::string_view what) {
  for (;;) {
    // pread takes its offset as an argument and leaves the descriptor's own offset where it was.
    ssize_t got = ::pread(file, buf, n, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return ErrnoStatus(what, errno);
  }
}

Result<size_t> Write(NativeFile file, const void* buf, size_t n, std::string_view what) {
  for (;;) {
    // A successful write may take fewer than `n` bytes; the caller loops over the remainder.
    ssize_t put = ::write(file, buf, n);
    if (put >= 0) return static_cast<size_t>(put);
    if (errno != EINTR) return ErrnoStatus(what, errno);
  }
}

Status Truncate(NativeFile file, std::string_view what) {
  if (::ftruncate(file, 0) != 0) return ErrnoStatus(what, errno);
  return Status::OK();
}

Status Sync(NativeFile file, std::string_view what) {
  if (::fsync(file) != 0) return ErrnoStatus(what, errno);
  return Status::OK();
}

Status SetMode(NativeFile file, unsigned mode, std::string_view what) {
  if (::fchmod(file, static_cast<mode_t>(mode)) != 0) return ErrnoStatus(what, errno);
  return Status::OK();
}

void TryKeepOwner(NativeFile file, unsigned uid, unsigned gid) {
  (void)!::fchown(file, static_cast<uid_t>(uid), static_cast<gid_t>(gid));
}

// Either id differing is enough: a file of this user in another group counts as owned by another.
bool OwnedByOther(const FileStatus& status) {
  return status.uid != ::geteuid() || status.gid != ::getegid();
}

Status CheckWritable(const std::string& path, std::string_view what) {
  // access checks against the real user and group, not the effective ones.
  if (::access(path.c_str(), W_OK) != 0) return ErrnoStatus(what, errno);
  return Status::OK();
}

Result<File> CreateUniqueFile(const std::string& prefix, std::string* path) {
  std::string name = prefix + "XXXXXX";
  // mkstemp replaces the six X's in place and creates the file exclusively with mode 0600.
  int fd = ::mkstemp(name.data());
  if (fd < 0) return ErrnoStatus("open " + name, errno);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  *path = std::move(name);
  // `*path` is set only on success, so a failure leaves the caller's string as it was.
  return File(fd);
}

Status Rename(const std::string& from, const std::string& to, std::string_view what) {
  // Within one file system a file already at `to` is replaced in one step; across file systems
  // rename fails with EXDEV.
  if (::rename(from.c_str(), to.c_str()) != 0) return ErrnoStatus(what, errno);
  return Status::OK();
}

Status RemoveFile(const std::string& path, std::string_view what) {
  if (::unlink(path.c_str()) != 0) return ErrnoStatus(what, errno);
  return Status::OK();
}

Status MakeFolder(const std::string& path, unsigned mode, std::string_view what) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) return ErrnoStatus(what, errno);
  return Status::OK();
}

Result<std::string> RealPath(const std::string& path) {
  // An empty path resolves the working folder. With a null buffer realpath allocates the result,
  // which is copied and then freed.
  char* real = ::realpath(path.empty() ? "." : path.c_str(), nullptr);
  if (real == nullptr) return ErrnoStatus("realpath " + path, errno);
  std::string out = real;
  std::free(real);
  return out;
}

Result<std::string> CurrentFolder() {
  char cwd[PATH_MAX];
  // A working folder longer than the buffer fails (ERANGE) instead of being cut.
  if (::getcwd(cwd, sizeof cwd) == nullptr) return ErrnoStatus("getwd", errno);
  return std::string(cwd);
}

Result<std::string> ReadLink(const std::string& path, std::string_view what) {
  std::string target(PATH_MAX, '\0');
  // readlink writes no terminating NUL and returns the byte count, which sets the string's length.
  ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n < 0) return ErrnoStatus(what, errno);
  target.resize(static_cast<size_t>(n));
  return target;
}

Status MakeLink(const std::string& target, const std::string& path, std::string_view what) {
  if (::symlink(target.c_str(), path.c_str()) != 0) return ErrnoStatus(what, errno);
  return Status::OK();
}

namespace {

// Lists the open `dir`, taking ownership of it. `dir_fd` answers the
// status of entries whose kind the listing does not say.
FolderListing ListOpen(DIR* dir, int dir_fd) {
  FolderListing out;
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno set here tells the two
    // apart.
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (d == nullptr) {
      if (errno != 0) out.error = ErrnoStatus("readdir", errno);
      break;
    }
    std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry entry{std::string(name), FileKind::kUnknown};
    switch (d->d_type) {
      case DT_REG:
        entry.kind = FileKind::kRegular;
        break;
      case DT_DIR:
        entry.kind = FileKind::kDirectory;
        break;
      case DT_LNK:
        entry.kind = FileKind::kLink;
        break;
      case DT_UNKNOWN: {
        // Some file systems do not say what an entry is; only then is a
        // status read, and without following links.
        struct stat st {};
        if (::fstatat(dir_fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          entry.kind = ToFileStatus(st).kind;
        }
        break;
      }
      default:
        entry.kind = FileKind::kOther;
        break;
    }
    out.entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return out;
}

}  // namespace

FolderListing ListFolder(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    FolderListing out;
    out.error = ErrnoStatus("open " + path, errno);
    return out;
  }
  // The descriptor belongs to the DIR, so ListOpen's closedir closes it as well.
  return ListOpen(dir, ::dirfd(dir));
}

FolderListing ListFolder(NativeFile folder) {
  // fdopendir takes the descriptor over and reads from its offset: list a
  // fresh one.
  int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    FolderListing out;
    out.error = ErrnoStatus("open folder", errno);
    // fdopendir failed, so the descriptor is still ours to close.
    if (fd >= 0) ::close(fd);
    return out;
  }
  // From here the DIR owns `fd`; the caller's `folder` stays open and its offset untouched.
  return ListOpen(dir, fd);
}

}  // namespace tevra::os

#endif  // !_WIN32
