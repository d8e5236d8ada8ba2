// Files and folders on Windows: UTF-16 paths at the API, binary handles (no
// line-end translation), and every open sharing reading, writing and
// deleting so that a file being served can still be replaced.
#ifdef _WIN32

#include <windows.h>
// windows.h first: winioctl.h needs its types.
#include <winioctl.h>

#include <cerrno>
#include <cstring>

#include "os/file.h"
#include "os/names.h"
#include "os/random.h"
#include "os/windows_text.h"

namespace tevra::os {

// Converts in two passes: the first call with no buffer returns the UTF-16 length, and the second
// fills a string of exactly that size. Empty input returns early because a zero length would make
// the sizing call fail.
std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Mirrors Widen in the other direction, sizing the UTF-8 result first and then filling it.
std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// An empty path becomes "." so that CreateFileW receives the current folder rather than an empty
// name. Forward slashes become backslashes, so "a/b" is passed as "a\b".
std::wstring WindowsPath(std::string_view path) {
  std::wstring wide = Widen(path.empty() ? std::string_view(".") : path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

// Turns an API path back into this program's form, for example "C:\x\y" into "C:/x/y".
std::string SlashPath(std::wstring_view path) {
  std::string out = Narrow(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// Maps Windows error codes to the errno values the rest of the code tests for. Any code not listed
// becomes EIO, and sharing or lock violations count as EACCES, like a permission error.
int ErrnoFromWindows(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;
    default:
      return EIO;
  }
}

namespace {

// Reads GetLastError itself, so it must run right after the failing call, before any other API
// call can overwrite the code.
Status LastError(std::string_view what) {
  return ErrnoStatus(what, ErrnoFromWindows(GetLastError()));
}

// Moves a FILETIME onto the Unix epoch. For example, ticks = kUnixEpoch + 15000000 gives 1 second
// and nsec = 500000000. Times before 1970 are clamped to 0 with 0 ns.
std::time_t UnixSeconds(const FILETIME& ft, long* nsec) {
  // 100-nanosecond steps since 1601-01-01.
  uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  constexpr uint64_t kUnixEpoch = 116444736000000000ULL;
  if (ticks < kUnixEpoch) {
    *nsec = 0;
    return 0;
  }
  ticks -= kUnixEpoch;
  *nsec = static_cast<long>((ticks % 10000000ULL) * 100);
  return static_cast<std::time_t>(ticks / 10000000ULL);
}

// Symbolic links and mount points (junctions) both count as links. Other reparse tags are treated
// as ordinary files or folders.
bool IsLinkTag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

// Opens `path` only to read its attributes; `own_link` opens a link itself.
HANDLE OpenForAttributes(const std::string& path, bool own_link) {
  // Backup semantics let the open succeed on folders. FILE_READ_ATTRIBUTES is the only access
  // needed for the information calls in Stat.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (own_link ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return CreateFileW(WindowsPath(path).c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     flags, nullptr);
}

}  // namespace

// GetFinalPathNameByHandleW returns the length without the terminator when the path fits, or the
// size it needs when it does not. The loop therefore retries once with a buffer of that size. It
// returns "" on failure, and on an API failure the error code is still available to the caller.
std::string FinalPathOf(void* handle) {
  std::wstring buf(MAX_PATH, L'\0');
  for (int tries = 0; tries < 2; ++tries) {
    DWORD n = GetFinalPathNameByHandleW(handle, buf.data(), static_cast<DWORD>(buf.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return "";
    if (n < buf.size()) {
      buf.resize(n);
      std::wstring_view path = buf;
      // Turns "\\?\UNC\host\share\f" into "//host/share/f" and "\\?\C:\d\f" into "C:/d/f".
      if (path.starts_with(L"\\\\?\\UNC\\")) return "//" + SlashPath(path.substr(8));
      if (path.starts_with(L"\\\\?\\")) path.remove_prefix(4);
      return SlashPath(path);
    }
    buf.assign(n, L'\0');
  }
  return "";
}

// Takes ownership of `native`, closing whichever handle was held before.
void File::Reset(NativeFile native) {
  if (native_ != kNoFile) CloseHandle(native_);
  native_ = native;
}

Status File::Close(std::string_view what) {
  if (native_ == kNoFile) return Status::OK();
  // The handle is cleared before CloseHandle runs, so a failed close never leaves it behind to be
  // closed a second time.
  if (!CloseHandle(std::exchange(native_, kNoFile))) return LastError("close " + std::string(what));
  return Status::OK();
}

// Create plus truncate maps to CREATE_ALWAYS, create alone to OPEN_ALWAYS, and truncate alone to
// TRUNCATE_EXISTING; with neither, the file must already exist. With no read or write flag, the
// handle gets attribute access only, which is still enough for Stat.
Opened OpenPath(const std::string& path, unsigned flags, unsigned mode) {
  DWORD access = 0;
  if (flags & kOpenRead) access |= GENERIC_READ;
  if (flags & kOpenWrite) access |= GENERIC_WRITE;
  if (access == 0) access = FILE_READ_ATTRIBUTES;
  DWORD disposition = OPEN_EXISTING;
  if ((flags & kOpenCreate) && (flags & kOpenTruncate)) {
    disposition = CREATE_ALWAYS;
  } else if (flags & kOpenCreate) {
    disposition = OPEN_ALWAYS;
  } else if (flags & kOpenTruncate) {
    disposition = TRUNCATE_EXISTING;
  }
  DWORD attributes = FILE_FLAG_BACKUP_SEMANTICS;
  if (flags & kOpenNoFollow) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  // The POSIX owner-write bit decides the read-only attribute of a newly created file: mode 0444
  // sets it and mode 0644 does not.
  if ((flags & kOpenCreate) && !(mode & 0200)) attributes |= FILE_ATTRIBUTE_READONLY;
  std::wstring wide = WindowsPath(path);
  HANDLE h =
      CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, disposition, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // The code is saved before GetFileAttributesW runs, because that call may replace the last
    // error.
    DWORD code = GetLastError();
    // A folder opened for writing, as POSIX reports it. Windows refuses it
    // as "access denied", Wine with "already exists" when asked to create.
    DWORD found = GetFileAttributesW(wide.c_str());
    if ((code == ERROR_ACCESS_DENIED || code == ERROR_ALREADY_EXISTS ||
         code == ERROR_FILE_EXISTS) &&
        found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) &&
        (flags & kOpenWrite)) {
      return {File(), EISDIR};
    }
    return {File(), ErrnoFromWindows(code)};
  }
  // From here `file` owns the handle, so every early return below closes it.
  File file(h);
  // A folder can be opened for writing here; POSIX refuses that.
  BY_HANDLE_FILE_INFORMATION info{};
  if ((flags & kOpenWrite) && GetFileInformationByHandle(h, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return {File(), EISDIR};
  }
  if (flags & kOpenNoFollow) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // With kOpenNoFollow the reparse point itself is opened, so finding a link tag here means the
    // path named a link. The open is refused as ELOOP, as POSIX O_NOFOLLOW does.
    if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkTag(tag.ReparseTag)) {
      return {File(), ELOOP};
    }
  }
  return {std::move(file), 0};
}

// For handles with no disk information, such as consoles and pipes, it reports kOther with no
// other fields filled in.
Result<FileStatus> Stat(NativeFile file, std::string_view what) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) {
    // Consoles and pipes have no such information.
    if (GetFileType(file) != FILE_TYPE_DISK && GetFileType(file) != FILE_TYPE_UNKNOWN) {
      FileStatus other;
      other.kind = FileKind::kOther;
      return other;
    }
    return LastError(what);
  }
  FileStatus out;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    out.kind = FileKind::kOther;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    out.kind = FileKind::kDirectory;
  } else {
    out.kind = FileKind::kRegular;
  }
  // A link tag overrides the kind chosen above, so a folder junction reports kLink, not
  // kDirectory.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
        IsLinkTag(tag.ReparseTag)) {
      out.kind = FileKind::kLink;
    }
  }
  out.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out.mtime = UnixSeconds(info.ftLastWriteTime, &out.mtime_nsec);
  // The volume serial number and the file index together identify a file, standing in for the
  // POSIX device and inode numbers.
  out.device = info.dwVolumeSerialNumber;
  out.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  bool read_only = info.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
  // Windows has no POSIX mode, so one is made up: 0755 for folders, 0444 for read-only files and
  // 0644 otherwise.
  out.mode = out.kind == FileKind::kDirectory ? 0755 : read_only ? 0444 : 0644;
  return out;
}

Result<FileStatus> StatPath(const std::string& path, bool follow_links, std::string_view what) {
  HANDLE h = OpenForAttributes(path, !follow_links);
  if (h == INVALID_HANDLE_VALUE) return LastError(what);
  // Owns the handle only so that it is closed on return; Stat runs on it first.
  File file(h);
  return Stat(h, what);
}

namespace {

// The error of a failed read of `file`: a folder cannot be read, which
// Windows reports as some other error ("invalid function"), POSIX as EISDIR.
Status ReadError(NativeFile file, DWORD code, std::string_view what) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return ErrnoStatus(what, EISDIR);
  }
  return ErrnoStatus(what, ErrnoFromWindows(code));
}

}  // namespace

Result<size_t> Read(NativeFile file, void* buf, size_t n, std::string_view what) {
  DWORD got = 0;
  // Each call is capped at 0x40000000 bytes (1 GiB) so the count fits a DWORD. Larger requests
  // return a short count and the caller reads again for the rest.
  DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  if (!ReadFile(file, buf, want, &got, nullptr)) {
    DWORD code = GetLastError();
    // A broken pipe means the writer has closed its end, so it is reported as end of input (0
    // bytes), not as an error.
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return size_t{0};
    return ReadError(file, code, what);
  }
  return static_cast<size_t>(got);
}

Result<size_t> ReadAt(NativeFile file, void* buf, size_t n, uint64_t offset,
                      std::string_view what) {
  // The 64-bit offset is split into its two halves: offset 0x100000010 gives OffsetHigh 1 and
  // Offset 0x10.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  if (!ReadFile(file, buf, want, &got, &at)) {
    DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF) return size_t{0};
    return ReadError(file, code, what);
  }
  return static_cast<size_t>(got);
}

Result<size_t> Write(NativeFile file, const void* buf, size_t n, std::string_view what) {
  DWORD put = 0;
  DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  if (!WriteFile(file, buf, want, &put, nullptr)) return LastError(what);
  return static_cast<size_t>(put);
}

// Moves the file pointer to 0 and ends the file there. The file becomes empty and the next write
// starts at its beginning.
Status Truncate(NativeFile file, std::string_view what) {
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
    return LastError(what);
  }
  return Status::OK();
}

Status Sync(NativeFile file, std::string_view what) {
  if (!FlushFileBuffers(file)) return LastError(what);
  return Status::OK();
}

// Has no effect on Windows and always succeeds. The two functions below are likewise empty:
// ownership is never kept or checked.
Status SetMode(NativeFile, unsigned, std::string_view) { return Status::OK(); }

void TryKeepOwner(NativeFile, unsigned, unsigned) {}

bool OwnedByOther(const FileStatus&) { return false; }

// Opening for writing and closing at once tests the permission without changing the file.
// OPEN_EXISTING means a missing path fails rather than being created.
Status CheckWritable(const std::string& path, std::string_view what) {
  HANDLE h = CreateFileW(WindowsPath(path).c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError(what);
  CloseHandle(h);
  return Status::OK();
}

Result<File> CreateUniqueFile(const std::string& prefix, std::string* path) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Appends six letters taken from the 62 in kLetters to `prefix`. CREATE_NEW fails when the name
  // is taken, so a collision just tries another name. After 100 collisions it gives up with
  // EEXIST, and any other error stops the loop at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (Status s = RandomBytes(random, sizeof random); !s.ok()) return s;
    std::string name = prefix;
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    HANDLE h = CreateFileW(WindowsPath(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      *path = std::move(name);
      return File(h);
    }
    DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      return ErrnoStatus("open " + WindowsPathForm(prefix) + "XXXXXX", ErrnoFromWindows(code));
    }
  }
  return ErrnoStatus("open " + WindowsPathForm(prefix) + "XXXXXX", EEXIST);
}

namespace {

// Renames with POSIX semantics (Windows 10 1709 and later, on NTFS): the
// name is replaced even while the old file is open, as rename(2) does, and
// whoever has the old file open goes on reading it. False when the system
// or the file system does not offer that.
bool RenameReplacingOpenFile(const std::wstring& from, const std::wstring& to) {
  // The source is opened with DELETE access, which a rename needs, and without following reparse
  // points, so a link is renamed itself rather than its target. Any failure returns false, leaving
  // the fallback to the caller.
  HANDLE h = CreateFileW(
      from.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // FILE_RENAME_INFO with its Flags word, as FileRenameInfoEx reads it.
  struct RenameInfo {
    DWORD flags;
    HANDLE root;
    DWORD name_bytes;
    WCHAR name[1];
  };
  constexpr DWORD kReplaceIfExists = 0x1;  // FILE_RENAME_FLAG_REPLACE_IF_EXISTS
  constexpr DWORD kPosixSemantics = 0x2;   // FILE_RENAME_FLAG_POSIX_SEMANTICS
  constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);  // FileRenameInfoEx
  // sizeof(RenameInfo) already holds one WCHAR of `name`, so the buffer has room for the full new
  // name.
  std::string storage(sizeof(RenameInfo) + to.size() * sizeof(WCHAR), '\0');
  auto* info = reinterpret_cast<RenameInfo*>(storage.data());
  info->flags = kReplaceIfExists | kPosixSemantics;
  info->root = nullptr;
  info->name_bytes = static_cast<DWORD>(to.size() * sizeof(WCHAR));
  std::memcpy(info->name, to.data(), info->name_bytes);
  bool renamed =
      SetFileInformationByHandle(h, kRenameInfoEx, info, static_cast<DWORD>(storage.size())) != 0;
  CloseHandle(h);
  return renamed;
}

}  // namespace

Status Rename(const std::string& from, const std::string& to, std::string_view what) {
  std::wstring wide_from = WindowsPath(from);
  std::wstring wide_to = WindowsPath(to);
  // The POSIX-style rename is tried first. If the system refuses it, MoveFileExW replaces the
  // target instead and, with write-through, returns only once the move is complete.
  if (RenameReplacingOpenFile(wide_from, wide_to)) return Status::OK();
  if (!MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return LastError(what);
  }
  return Status::OK();
}

Status RemoveFile(const std::string& path, std::string_view what) {
  std::wstring wide = WindowsPath(path);
  // DeleteFileW refuses a link to a folder, so that case is retried below with RemoveDirectoryW.
  // An ordinary folder still fails with the first error code.
  if (DeleteFileW(wide.c_str())) return Status::OK();
  DWORD code = GetLastError();
  // A link to a folder is removed as a folder.
  DWORD found = GetFileAttributesW(wide.c_str());
  if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_REPARSE_POINT) &&
      (found & FILE_ATTRIBUTE_DIRECTORY) && RemoveDirectoryW(wide.c_str())) {
    return Status::OK();
  }
  return ErrnoStatus(what, ErrnoFromWindows(code));
}

// The mode argument is ignored.
Status MakeFolder(const std::string& path, unsigned, std::string_view what) {
  // No security descriptor: the folder inherits its parent's access list.
  if (!CreateDirectoryW(WindowsPath(path).c_str(), nullptr)) return LastError(what);
  return Status::OK();
}

Result<std::string> RealPath(const std::string& path) {
  // Opens the path while following links, so the final path names the link's target, not the link.
  HANDLE h = OpenForAttributes(path, false);
  if (h == INVALID_HANDLE_VALUE) return LastError("realpath " + path);
  File file(h);
  std::string real = FinalPathOf(h);
  if (real.empty()) return LastError("realpath " + path);
  return real;
}

Result<std::string> CurrentFolder() {
  // The first call returns the size needed including the terminator. The second returns the length
  // without it, and the resize drops the terminator.
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring buf(n, L'\0');
  n = GetCurrentDirectoryW(n, buf.data());
  if (n == 0) return LastError("getwd");
  buf.resize(n);
  return SlashPath(buf);
}

namespace {

// The layout FSCTL_GET_REPARSE_POINT returns for links and junctions.
struct ReparseData {
  // This header is 16 bytes. The offsets in it count from the end of the header, plus a 4-byte
  // flags word for symbolic links.
  ULONG ReparseTag;
  USHORT ReparseDataLength;
  USHORT Reserved;
  USHORT SubstituteNameOffset;
  USHORT SubstituteNameLength;
  USHORT PrintNameOffset;
  USHORT PrintNameLength;
};

}  // namespace

Result<std::string> ReadLink(const std::string& path, std::string_view what) {
  HANDLE h =
      CreateFileW(WindowsPath(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError(what);
  File file(h);
  // MAXIMUM_REPARSE_DATA_BUFFER_SIZE is enough for any reparse point, so a single call suffices.
  alignas(ULONG) unsigned char buf[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
  DWORD got = 0;
  if (!DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buf, sizeof buf, &got, nullptr)) {
    return LastError(what);
  }
  ReparseData head;
  std::memcpy(&head, buf, sizeof head);
  // Symbolic links carry a flags word before the names; junctions do not.
  size_t names = sizeof head + (head.ReparseTag == IO_REPARSE_TAG_SYMLINK ? sizeof(ULONG) : 0);
  // Rejects other reparse tags, and any print name that would run past the bytes actually
  // returned, before copying it.
  if (!IsLinkTag(head.ReparseTag) || names + head.PrintNameOffset + head.PrintNameLength > got) {
    return ErrnoStatus(what, EINVAL);
  }
  // The print name is the readable form of the target, and it is what is returned.
  std::wstring print(head.PrintNameLength / sizeof(wchar_t), L'\0');
  std::memcpy(print.data(), buf + names + head.PrintNameOffset, head.PrintNameLength);
  return SlashPath(print);
}

// `path` is the new link and `target` is what it points to; CreateSymbolicLinkW takes them in that
// order.
Status MakeLink(const std::string& target, const std::string& path, std::string_view what) {
  // Without the privilege, Developer Mode still allows links.
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (!CreateSymbolicLinkW(WindowsPath(path).c_str(), WindowsPath(target).c_str(), kUnprivileged)) {
    return LastError(what);
  }
  return Status::OK();
}

FolderListing ListFolder(const std::string& path) {
  FolderListing out;
  std::wstring pattern = WindowsPath(path);
  // Builds a pattern such as "C:\d\*" that matches every entry in the folder.
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data{};
  // Basic info skips the short 8.3 names, and large fetch asks for bigger batches per call.
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // A missing match is not an error, so it gives an empty listing with no error.
    if (code != ERROR_FILE_NOT_FOUND)
      out.error = ErrnoStatus("open " + path, ErrnoFromWindows(code));
    return out;
  }
  do {
    std::wstring_view name = data.cFileName;
    // In a do-while, `continue` jumps to the condition, so FindNextFileW still advances past "."
    // and "..".
    if (name == L"." || name == L"..") continue;
    FolderEntry entry{Narrow(name), FileKind::kRegular};
    // When the reparse attribute is set, dwReserved0 holds the reparse tag. Links are tested
    // first, so a folder link is listed as kLink.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkTag(data.dwReserved0)) {
      entry.kind = FileKind::kLink;
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      entry.kind = FileKind::kDirectory;
    }
    out.entries.push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  // The loop ends on any FindNextFileW failure. Only ERROR_NO_MORE_FILES means the listing is
  // complete.
  DWORD code = GetLastError();
  if (code != ERROR_NO_MORE_FILES) out.error = ErrnoStatus("readdir", ErrnoFromWindows(code));
  FindClose(find);
  return out;
}

FolderListing ListFolder(NativeFile folder) {
  // Lists by the handle's final path, so the result reflects whatever that path holds at the time
  // of listing.
  std::string path = FinalPathOf(folder);
  if (path.empty()) {
    FolderListing out;
    out.error = LastError("open folder");
    return out;
  }
  return ListFolder(path);
}

}  // namespace tevra::os

#endif  // _WIN32
