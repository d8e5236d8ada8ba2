// Files and folders as the operating system keeps them: an owning file
// handle, opening, status, reads and writes, renames, folders, links and the
// listing of a folder. Paths are UTF-8 with '/' separators; on Windows they
// become UTF-16 only inside the calls.
//
// Errors of the calls that open a file are errno values (ENOENT, EACCES,
// ELOOP, ENXIO, EXDEV...; Windows' own error codes are mapped onto them), for
// callers that tell a missing file from a refused one; every other call
// returns a Status made by ErrnoStatus("<what>: ...") with the caller's
// `what`, so that messages read as they always have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"

namespace tevra::os {

// The system's own handle of an open file: a descriptor on POSIX, a HANDLE
// on Windows (for TransmitFile and the like).
#ifdef _WIN32
using NativeFile = void*;
inline constexpr NativeFile kNoFile = nullptr;
#else
using NativeFile = int;
inline constexpr NativeFile kNoFile = -1;
#endif

// Owns one open file (or folder) and closes it when it goes out of scope.
class File {
 public:
  File() = default;
  explicit File(NativeFile native) : native_(native) {}
  File(File&& other) noexcept : native_(std::exchange(other.native_, kNoFile)) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.native_, kNoFile));
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { Reset(); }

  NativeFile get() const { return native_; }
  bool valid() const { return native_ != kNoFile; }
  // Gives up ownership without closing.
  NativeFile Release() { return std::exchange(native_, kNoFile); }
  // Closes the file held, if any, and takes `native`.
  void Reset(NativeFile native = kNoFile);
  // Closes now, reporting the error of the close ("close <what>: <reason>").
  Status Close(std::string_view what);

 private:
  NativeFile native_ = kNoFile;
};

// How a file is opened; combine with |.
enum OpenFlag : unsigned {
  kOpenRead = 1u << 0,
  kOpenWrite = 1u << 1,
  // Creates the file when missing, with `mode` less the umask (POSIX).
  kOpenCreate = 1u << 2,
  kOpenTruncate = 1u << 3,
  // A link as the last name is refused with ELOOP instead of followed.
  kOpenNoFollow = 1u << 4,
  // A FIFO does not stall the opener (one without a writer opens, one
  // without a reader refuses a writer with ENXIO), and a terminal never
  // becomes the controlling one.
  kOpenNonBlocking = 1u << 5,
};

// An opened file, or the errno value that prevented it.
struct Opened {
  File file;
  int error = 0;
};

// Opens `path` (relative to the working folder unless absolute). The
// handle is never inherited by child processes. Windows opens share
// reading, writing and deleting, so a file being served can still be
// replaced.
Opened OpenPath(const std::string& path, unsigned flags, unsigned mode = 0644);

enum class FileKind { kRegular, kDirectory, kLink, kOther, kUnknown };

struct FileStatus {
  FileKind kind = FileKind::kUnknown;
  uint64_t size = 0;
  std::time_t mtime = 0;  // seconds
  long mtime_nsec = 0;
  // Together they name the file (st_dev/st_ino; the volume serial and the
  // file index on Windows).
  uint64_t device = 0;
  uint64_t inode = 0;
  // Permission bits (07777); on Windows 0644, or 0444 for a read-only file.
  unsigned mode = 0;
  // Owner and group (POSIX only; 0 on Windows).
  unsigned uid = 0;
  unsigned gid = 0;
};

// The status of an open file; errors "<what>: <reason>".
Result<FileStatus> Stat(NativeFile file, std::string_view what);
// The status of `path`, of the link itself when `follow_links` is false.
Result<FileStatus> StatPath(const std::string& path, bool follow_links, std::string_view what);

// Reads up to `n` bytes at the current offset; 0 at the end. An interrupted
// read is retried.
Result<size_t> Read(NativeFile file, void* buf, size_t n, std::string_view what);
// Reads up to `n` bytes at `offset` without moving the current offset
// (where the system has that); 0 at the end.
Result<size_t> ReadAt(NativeFile file, void* buf, size_t n, uint64_t offset, std::string_view what);
// Writes up to `n` bytes; the count written.
Result<size_t> Write(NativeFile file, const void* buf, size_t n, std::string_view what);
// Cuts the file to zero bytes.
Status Truncate(NativeFile file, std::string_view what);
// Waits until the file's content is on disk.
Status Sync(NativeFile file, std::string_view what);
// Sets the permission bits (POSIX; nothing to do on Windows, where the
// file keeps the access list its folder hands down).
Status SetMode(NativeFile file, unsigned mode, std::string_view what);
// Gives the file `uid` and `gid` where the process may; failure is ignored
// (POSIX; nothing on Windows).
void TryKeepOwner(NativeFile file, unsigned uid, unsigned gid);
// True when the owner of `status` is not the process's effective user or
// group (POSIX; always false on Windows).
bool OwnedByOther(const FileStatus& status);
// OK when the process may write `path`; otherwise "<what>: <reason>".
Status CheckWritable(const std::string& path, std::string_view what);

// Creates a new file "<prefix>XXXXXX" (six random characters) that did not
// exist, mode 0600, and sets `*path` to its name; errors
// "open <prefix>XXXXXX: <reason>".
Result<File> CreateUniqueFile(const std::string& prefix, std::string* path);
// Renames `from` to `to`, replacing a file at `to` in one step.
Status Rename(const std::string& from, const std::string& to, std::string_view what);
// Removes the file (or link) `path`.
Status RemoveFile(const std::string& path, std::string_view what);
// Creates the folder `path` with `mode` (less the umask; on Windows it
// inherits its parent's access list). A folder already there is EEXIST's
// error.
Status MakeFolder(const std::string& path, unsigned mode, std::string_view what);
// The absolute path of `path` with every link resolved.
Result<std::string> RealPath(const std::string& path);
// The working folder, absolute.
Result<std::string> CurrentFolder();
// The target text of the link `path`.
Result<std::string> ReadLink(const std::string& path, std::string_view what);
// Creates a link at `path` pointing to `target`.
Status MakeLink(const std::string& target, const std::string& path, std::string_view what);

// A name in a folder and what it is (links not followed); kUnknown when its
// status could not be read.
struct FolderEntry {
  std::string name;
  FileKind kind = FileKind::kUnknown;
};

// What listing a folder gave: its entries ("." and ".." left out) in the
// system's order, and the error that ended the listing early (what was read
// before it is kept). An error with no entries when the folder could not be
// opened.
struct FolderListing {
  std::vector<FolderEntry> entries;
  Status error;
};

FolderListing ListFolder(const std::string& path);
// Lists the folder that `folder` has open (its offset is left alone).
FolderListing ListFolder(NativeFile folder);

}  // namespace tevra::os
