// Whole-file reads and writes of the small text files the tool keeps in a
// project folder (the .tevra link file, the starter files).
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace tevra::files {

// Writes `text` to `path`, replacing any earlier content. A file created here
// gets mode 0644 (less the umask); an existing file keeps its mode. Errors:
// "open <path>: <reason>" (for instance when `path` is a folder), "write
// <path>: <reason>".
Status WriteTextFile(const std::string& path, std::string_view text);

// Reads the whole of `path` into *out. Errors: "open <path>: <reason>",
// "read <path>: <reason>"; *err_no (when given) receives the errno value of
// the failure, so that callers can tell a missing file (ENOENT) from others.
Status ReadTextFile(const std::string& path, std::string* out, int* err_no = nullptr);

}  // namespace tevra::files
