// Whole-file reads and writes, atomic replacement, and a shared open
// file: the one place where the tool's files are read and written.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/status.h"
#include "os/file.h"

namespace tevra::files {

// Owns one open file and closes it when it goes out of scope.
using FileDescriptor = os::File;

// An open file shared by its users (an answer that sends from it may
// outlive the handler that opened it); closed when the last owner lets go
// of it.
class OpenFile {
 public:
  explicit OpenFile(os::File file) : file_(std::move(file)) {}
  // The system's handle (a descriptor on POSIX, a HANDLE on Windows), for
  // sending the file on a socket.
  os::NativeFile fd() const { return file_.get(); }
  os::NativeFile native() const { return file_.get(); }

 private:
  os::File file_;
};

// The whole content of `path`. Errors: "open <path>: <reason>" (not-found
// when the file does not exist) and "read <path>: <reason>". Files that may
// be FIFOs, devices or links planted by others are read through
// guarded_file.h instead.
Result<std::string> ReadWholeFile(const std::string& path);

// Everything from the current offset of `fd` to its end; errors read
// "read <what>: <reason>".
Result<std::string> ReadAll(os::NativeFile fd, std::string_view what);

// Appends the whole content of `path` to `*out`, reading straight into the
// room `out` has reserved, so a caller that reserved enough for several
// files builds one string without copying. Errors as ReadWholeFile's; on an
// error `*out` holds what was appended before it.
Status AppendFile(const std::string& path, std::string* out);

// Writes all of `data` to `fd`, retrying short writes; errors read
// "write <what>: <reason>".
Status WriteAll(os::NativeFile fd, std::string_view data, std::string_view what);

// Writes `text` to `path` in place, replacing any earlier content. A file
// created here gets mode 0644 (less the umask); an existing file keeps its
// mode. Errors: "open <path>: <reason>" (for instance when `path` is a
// folder), "write <path>: <reason>", "close <path>: <reason>".
Status WriteTextFile(const std::string& path, std::string_view text);

struct ReplaceOptions {
  // Mode of the file when none was there (or when what was there is not a
  // regular file whose mode may be kept).
  unsigned new_file_mode = 0600;
  // A regular file already at the path keeps its mode.
  bool keep_mode = true;
  // The replacement keeps the old file's owner where the process may set it,
  // so a file rewritten through sudo stays its user's.
  bool keep_owner = false;
  // A symbolic link at the path stays a link and its target is replaced;
  // when false the link itself is replaced by the new file.
  bool follow_link = true;
  // Refuse with "open <path>: permission denied" when a regular file is at
  // the path (its target, when links are followed) and the process may not
  // write it, before anything is written.
  bool require_write_access = false;
};

// Replaces `path` by a file holding `data`: the data goes to a temporary
// file "<path>.tmp-XXXXXX" beside it, is synced and renamed over the old
// file, so a reader sees either the old content or the new, never a
// truncated file. A folder at the path is refused ("open <path>: is a
// directory"). On failure the temporary file is removed and the old file is
// left as it was.
Status ReplaceFile(const std::string& path, std::string_view data,
                   const ReplaceOptions& options = {});

}  // namespace tevra::files
