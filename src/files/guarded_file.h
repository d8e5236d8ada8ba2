// Reading the files that steer the tool (.env, .tevra, .tevraignore, the
// storage file, the settings file) as input that may come from anyone: a
// folder downloaded into a project can hold ".env -> ../.env", a FIFO, or a
// link to /dev/zero. The one place that opens such files:
//
//  - a project file is opened beneath the project folder (os/beneath.h), the
//    way the preview opens the files it serves: links are followed only
//    while every step stays inside the folder, so ".env -> ../.env" is
//    refused and ".env -> config/dev.env" keeps working;
//  - every open is non-blocking (a FIFO does not stall the reader), and the
//    opened file must be a regular file (fstat) no larger than a cap, so a
//    device or a pipe is never read and a read never grows without end.
//
// A folder in place of the file is not refused here: it stays the read
// error it always was ("read <path>: is a directory"), because callers tell
// the user about it (unlink in the home folder, where .tevra is the
// settings folder).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/status.h"
#include "files/file_io.h"

namespace tevra::files {

// Size caps of the files read through ReadProjectFile and ReadRegularFile.
inline constexpr size_t kMaxEnvFileSize = 1 << 20;
inline constexpr size_t kMaxLinkFileSize = 4 << 10;
inline constexpr size_t kMaxIgnoreFileSize = 1 << 20;
inline constexpr size_t kMaxSettingsFileSize = 1 << 20;

// Why a file that is there was not read.
enum class Refusal {
  kNone,
  kLinksOutside,  // a link leads out of the project folder
  kNotRegular,    // a FIFO, a device, a socket
  kTooLarge,      // over the cap
};

// The outcome of reading a guarded file.
struct GuardedRead {
  // The whole content when ok().
  std::string content;
  // Set when the file is there but breaks the rule; it then counts as
  // absent, and `error` reads "read <path>: <Reason()>".
  Refusal refusal = Refusal::kNone;
  size_t max_size = 0;
  // OK when read. Otherwise the failure: not-found when there is no such
  // file; "open <path>: <reason>" or "read <path>: <reason>" as for any
  // file that cannot be read (a folder: "read <path>: is a directory").
  Status error;

  bool ok() const { return error.ok(); }
  bool absent() const { return error.IsNotFound(); }
  bool refused() const { return refusal != Refusal::kNone; }
  // "it links outside the folder", "not a regular file", "larger than
  // 1 MiB"; "" unless refused().
  std::string Reason() const;
};

// What loading a project file gives (loadEnvFile, LoadIgnoreFile): the
// value read from it, the empty value when the file is absent, and when the
// file is there but breaks the rule above, so that it counts as absent, why
// (GuardedRead's Reason(), "" otherwise) for the caller's warning line.
template <typename T>
struct ProjectLoad {
  T value;
  std::string refused;
};

// The line (no line break) that tells the user a file was not read:
// "  Warning: Not reading <name>: <reason>".
std::string NotReadingWarning(std::string_view name, std::string_view reason);

// Reads `name` (a plain file name) in the folder `dir` ("." or "" for the
// working folder) under the project rule above, refusing more than
// `max_size` bytes. `path` in the messages is `name` alone when `dir` is
// "." or "", else "<dir>/<name>".
GuardedRead ReadProjectFile(const std::string& dir, std::string_view name, size_t max_size);

struct RegularFileOptions {
  // Refuse a link at the last component ("open <path>: too many levels of
  // symbolic links"), for files the tool also writes and that a link
  // must never redirect.
  bool no_follow = false;
};

// Reads `path` as a regular file of at most `max_size` bytes, links
// followed wherever they lead (a file outside any project: the settings
// file in the home folder). Never blocks on a FIFO.
GuardedRead ReadRegularFile(const std::string& path, size_t max_size,
                            const RegularFileOptions& options = {});

// Writes `text` to `name` in the folder `dir` as WriteTextFile does (mode
// 0644 less the umask when created, an existing file keeps its mode), with
// the file opened under the project rule: a link that leads outside the
// folder or anything but a regular file (a FIFO is not waited for) is not
// written, "open <path>: it links outside the folder" / "open <path>: not a
// regular file"; a folder gives "open <path>: is a directory".
Status WriteProjectFile(const std::string& dir, std::string_view name, std::string_view text);

}  // namespace tevra::files
