// Which files of a project folder are published, and with which content type.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace tevra::files {

struct FileInfo {
  std::string Path;          // absolute path as met during the walk
  std::string RelativePath;  // relative to the scanned folder, '/'-separated
  std::string ContentType;   // MIME type sent with the file
};

struct ScanResult {
  std::vector<FileInfo> files;
  // True when the walk skipped a folder or entry it could not read, so the
  // list may lack files that exist on disk.
  bool incomplete = false;
};

// Walks `dir` depth first, entries of each folder in byte order of their
// names, and returns the deployable files: names with one of the fifteen
// publishable extensions (compared in lower case), except ".env", ".tevra"
// and ".tevra_dev_storage.json". Symbolic links below `dir` are judged by
// their own names and never followed; `dir` itself may be a link to a
// folder. Entry types come from the folder listing; a status is read only
// where the file system does not report the type.
// The only error is failure to make `dir` absolute; a missing or unreadable
// folder gives an empty, incomplete result.
Status ScanDirectory(const std::string& dir, ScanResult* out);

// The content type for a path from the process's MIME table, by its
// lower-cased extension; "application/octet-stream" when unknown.
std::string detectContentType(std::string_view path);

// The suffix of `path` from the last '.' after the last '/', or "".
std::string_view Extension(std::string_view path);

}  // namespace tevra::files
