/*
 * Opens files that may come from anyone and checks what was actually opened before reading or
 * writing it. ReadProjectFile opens a name through os::Folder beneath its folder, and
 * ReadRegularFile opens a path directly. Both hand the descriptor to ReadOpened, which checks kind
 * and size through fstat and reads in 8 KiB steps under the cap. Refusals become GuardedRead
 * values whose error is built by Refused; other failures keep their system error. WriteProjectFile
 * opens the same way without truncating, checks that the file is regular, and only then truncates
 * and writes.
 */
#include "files/guarded_file.h"

#include <cerrno>

#include "os/beneath.h"
#include "os/names.h"

namespace tevra::files {
namespace {

std::string JoinName(const std::string& dir, std::string_view name) {
  // "" or "." gives the bare name, (".", ".env") → ".env"; a trailing slash is not doubled, ("a/",
  // ".env") → "a/.env".
  if (dir.empty() || dir == ".") return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

std::string SizeText(size_t bytes) {
  // Uses the largest unit that divides the size exactly: 1048576 → "1 MiB", 4096 → "4 KiB", 1500 →
  // "1500 bytes".
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

GuardedRead Refused(Refusal refusal, size_t max_size, const std::string& path) {
  GuardedRead read;
  read.refusal = refusal;
  read.max_size = max_size;
  // refusal and max_size are set first because Reason() reads them to build this text.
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
GuardedRead ReadOpened(os::NativeFile fd, size_t max_size, const std::string& path) {
  // The descriptor is stat'ed rather than the path, so the checks judge the very file that will be
  // read.
  Result<os::FileStatus> st = os::Stat(fd, "read " + path);
  if (!st.ok()) return Unreadable(st.status());
  // A folder stays the read error it always was.
  if (st->kind == os::FileKind::kDirectory) return Unreadable(ErrnoStatus("read " + path, EISDIR));
  if (st->kind != os::FileKind::kRegular) return Refused(Refusal::kNotRegular, max_size, path);
  // An oversized file is refused before any read; otherwise the buffer is reserved to the reported
  // size.
  if (st->size > max_size) return Refused(Refusal::kTooLarge, max_size, path);
  GuardedRead read;
  read.max_size = max_size;
  read.content.reserve(static_cast<size_t>(st->size));
  const std::string what = "read " + path;
  char buf[8192];
  for (;;) {
    Result<size_t> n = os::Read(fd, buf, sizeof buf, what);
    if (!n.ok()) return Unreadable(n.status());
    if (*n == 0) return read;
    // The cap is checked again on every read because the file can grow after fstat: with a 1 MiB
    // cap, a file of exactly 1 MiB that gains a byte is refused at the read that would pass the
    // cap.
    if (read.content.size() + *n > max_size) return Refused(Refusal::kTooLarge, max_size, path);
    read.content.append(buf, *n);
  }
}

}  // namespace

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
  // Reached only for a value outside the listed enumerators.
  return "";
}

std::string NotReadingWarning(std::string_view name, std::string_view reason) {
  return "  Warning: Not reading " + std::string(name) + ": " + std::string(reason);
}

GuardedRead ReadProjectFile(const std::string& dir, std::string_view name, size_t max_size) {
  const std::string shown = os::ShownPath(JoinName(dir, name));
  os::Folder folder(dir);
  // Non-blocking, so a FIFO with no writer cannot stall the open; a link leading out of the folder
  // fails with EXDEV, which is turned into kLinksOutside.
  os::Opened opened = folder.Open(name, os::kOpenRead | os::kOpenNonBlocking);
  if (!opened.file.valid()) {
    if (opened.error == EXDEV) return Refused(Refusal::kLinksOutside, max_size, shown);
    return OpenFailed(opened.error, max_size, shown);
  }
  return ReadOpened(opened.file.get(), max_size, shown);
}

GuardedRead ReadRegularFile(const std::string& path, size_t max_size,
                            const RegularFileOptions& options) {
  unsigned flags = os::kOpenRead | os::kOpenNonBlocking;
  // With no_follow, a link at the last component makes the open fail rather than redirect the
  // read.
  if (options.no_follow) flags |= os::kOpenNoFollow;
  os::Opened opened = os::OpenPath(path, flags);
  const std::string shown = os::ShownPath(path);
  if (!opened.file.valid()) return OpenFailed(opened.error, max_size, shown);
  return ReadOpened(opened.file.get(), max_size, shown);
}

Status WriteProjectFile(const std::string& dir, std::string_view name, std::string_view text) {
  const std::string shown = os::ShownPath(JoinName(dir, name));
  os::Folder folder(dir);
  // Not truncated on open: a FIFO or device found there is left untouched.
  os::Opened opened =
      folder.Open(name, os::kOpenWrite | os::kOpenCreate | os::kOpenNonBlocking, nullptr, 0644);
  if (!opened.file.valid()) {
    if (opened.error == EXDEV)
      return Status::Error("open " + shown + ": it links outside the folder");
    // A FIFO that no one reads refuses a non-blocking writer.
    if (opened.error == ENXIO) return Status::Error("open " + shown + ": not a regular file");
    return ErrnoStatus("open " + shown, opened.error);
  }
  // The kind is checked on the opened descriptor, so a FIFO or device that opened anyway is
  // refused before any truncation.
  Result<os::FileStatus> st = os::Stat(opened.file.get(), "open " + shown);
  if (!st.ok()) return st.status();
  if (st->kind != os::FileKind::kRegular) {
    return Status::Error("open " + shown + ": not a regular file");
  }
  if (Status s = os::Truncate(opened.file.get(), "open " + shown); !s.ok()) return s;
  if (Status s = WriteAll(opened.file.get(), text, shown); !s.ok()) return s;
  // The close status is returned, so a failure reported at close is not lost.
  return opened.file.Close(shown);
}

}  // namespace tevra::files
