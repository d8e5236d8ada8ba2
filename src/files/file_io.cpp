/*
 * Reads and writes whole files on top of the os layer. ReadWholeFile and AppendFile open a path
 * and hand the descriptor to AppendAll, which calls os::Read until it returns zero bytes; WriteAll
 * calls os::Write until every byte is out. WriteTextFile rewrites a file in place, while
 * ReplaceFile writes a temporary file beside the target, sets its mode (and owner when asked),
 * syncs, closes and renames it over the target, and removes the temporary file on any failure.
 * Each error message names the operation and the path as os::ShownPath renders it.
 */
#include "files/file_io.h"

#include <algorithm>
#include <cerrno>

#include "os/names.h"

namespace tevra::files {
namespace {

// Appends everything from the current offset of `fd` to its end to `*out`.
// Reads go straight into the string's spare capacity, at most 1 MiB at a
// time; only when none is left do they go through a small buffer, so a
// string reserved exactly for its content is not grown just to see the end.
Status AppendAll(os::NativeFile fd, std::string* out, std::string_view what) {
  constexpr size_t kMaxRead = size_t{1} << 20;
  const std::string message = "read " + std::string(what);
  char buf[8192];
  for (;;) {
    size_t used = out->size();
    // Spare capacity, capped per read: a string of size 4 reserved to 3,000,011 has min(3,000,007,
    // 1,048,576) = 1,048,576 bytes of room on its first pass.
    size_t room = std::min(out->capacity() - used, kMaxRead);
    Result<size_t> n = size_t{0};
    if (room > 0) {
      // The string is grown so os::Read can write into its own storage, then cut back to what was
      // read. A failed read cuts it back to `used`, so earlier content stays and no partial bytes
      // remain.
      out->resize(used + room);
      n = os::Read(fd, out->data() + used, room, message);
      out->resize(used + (n.ok() ? *n : 0));
    } else {
      // With no capacity left, the read goes to the stack buffer and the string grows only if
      // bytes came back; the final zero-byte read then costs no reallocation.
      n = os::Read(fd, buf, sizeof buf, message);
      if (n.ok()) out->append(buf, *n);
    }
    if (!n.ok()) return n.status();
    // A zero-byte read marks the end of the file.
    if (*n == 0) return Status::OK();
  }
}

Result<FileDescriptor> OpenForReading(const std::string& path) {
  os::Opened opened = os::OpenPath(path, os::kOpenRead);
  // The open's error code becomes the status, so a missing file gives a not-found status that
  // callers can test.
  if (!opened.file.valid()) return ErrnoStatus("open " + os::ShownPath(path), opened.error);
  return std::move(opened.file);
}

}  // namespace

Result<std::string> ReadAll(os::NativeFile fd, std::string_view what) {
  std::string out;
  if (Status s = AppendAll(fd, &out, what); !s.ok()) return s;
  return out;
}

Result<std::string> ReadWholeFile(const std::string& path) {
  Result<FileDescriptor> fd = OpenForReading(path);
  if (!fd.ok()) return fd.status();
  return ReadAll(fd->get(), os::ShownPath(path));
}

Status AppendFile(const std::string& path, std::string* out) {
  Result<FileDescriptor> fd = OpenForReading(path);
  if (!fd.ok()) return fd.status();
  return AppendAll(fd->get(), out, os::ShownPath(path));
}

Status WriteAll(os::NativeFile fd, std::string_view data, std::string_view what) {
  const std::string message = "write " + std::string(what);
  size_t done = 0;
  while (done < data.size()) {
    Result<size_t> n = os::Write(fd, data.data() + done, data.size() - done, message);
    if (!n.ok()) return n.status();
    done += *n;
  }
  return Status::OK();
}

Status WriteTextFile(const std::string& path, std::string_view text) {
  // Truncated on open; 0644 applies only when the file is created, so an existing file keeps its
  // mode.
  os::Opened opened =
      os::OpenPath(path, os::kOpenWrite | os::kOpenCreate | os::kOpenTruncate, 0644);
  const std::string shown = os::ShownPath(path);
  if (!opened.file.valid()) return ErrnoStatus("open " + shown, opened.error);
  if (Status s = WriteAll(opened.file.get(), text, shown); !s.ok()) return s;
  // The close status is returned, so a failure reported at close is not lost.
  return opened.file.Close(shown);
}

Status ReplaceFile(const std::string& path, std::string_view data, const ReplaceOptions& options) {
  std::string target = path;
  if (options.follow_link) {
    Result<os::FileStatus> link = os::StatPath(path, false, "");
    // The path is stat'ed without following links. Only an actual link is resolved, so the link
    // stays and its target is replaced; if resolving fails, the path itself is used.
    if (link.ok() && link->kind == os::FileKind::kLink) {
      if (Result<std::string> resolved = os::RealPath(path); resolved.ok()) target = *resolved;
    }
  }
  const std::string shown = os::ShownPath(path);
  unsigned mode = options.new_file_mode;
  bool existed = false;
  // A failed stat, as when no file exists yet, leaves existed false and the mode at new_file_mode.
  Result<os::FileStatus> old = os::StatPath(target, options.follow_link, "");
  if (old.ok()) {
    if (old->kind == os::FileKind::kDirectory) return ErrnoStatus("open " + shown, EISDIR);
    if (old->kind == os::FileKind::kRegular) {
      existed = true;
      if (options.keep_mode) mode = old->mode;
      if (options.require_write_access) {
        if (Status s = os::CheckWritable(target, "open " + shown); !s.ok()) return s;
      }
    }
  }

  std::string tmp;
  // The temporary file sits beside the target so the final rename stays within one folder.
  Result<FileDescriptor> fd = os::CreateUniqueFile(target + ".tmp-", &tmp);
  if (!fd.ok()) return fd.status();
  const std::string shown_tmp = os::ShownPath(tmp);
  Status s = WriteAll(fd->get(), data, shown_tmp);
  // The mode is set on the descriptor itself, so the umask does not decide it.
  if (s.ok()) s = os::SetMode(fd->get(), mode, "chmod " + shown_tmp);
  if (s.ok() && options.keep_owner && existed && os::OwnedByOther(*old)) {
    // Done only for an existing file owned by someone else; its result is not checked, so a
    // refused owner change does not fail the call.
    os::TryKeepOwner(fd->get(), old->uid, old->gid);
  }
  // The data is synced before the rename so the new name never points at unwritten content.
  if (s.ok()) s = os::Sync(fd->get(), "sync " + shown_tmp);
  // Close always runs; its error counts only when every step before it succeeded.
  if (Status c = fd->Close(shown_tmp); s.ok()) s = c;
  if (s.ok()) s = os::Rename(tmp, target, "rename " + shown_tmp + " " + os::ShownPath(target));
  // On any failure the temporary file is removed and the target is left untouched.
  if (!s.ok()) (void)os::RemoveFile(tmp, "");
  return s;
}

}  // namespace tevra::files
