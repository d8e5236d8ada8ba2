// Which files of a project folder are published, and with which content type.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "files/ignore.h"

namespace tevra::files {

struct FileInfo {
  std::string Path;          // absolute path as met during the walk
  std::string RelativePath;  // relative to the scanned folder, '/'-separated
  std::string ContentType;   // MIME type sent with the file
};

// A link left out of the scan although its name is deployable, because
// uploading what it points to would publish something outside the folder or
// a secret.
struct UnsafeLink {
  std::string RelativePath;
  std::string reason;  // "it links outside the folder" or "it links to <name>"
};

struct ScanResult {
  std::vector<FileInfo> files;
  // True when the walk skipped a folder or entry it could not read, so the
  // list may lack files that exist on disk.
  bool incomplete = false;
  std::vector<UnsafeLink> unsafe_links;  // in visiting order
};

// Walks `dir` depth first, entries of each folder in byte order of their
// names, and returns the deployable files: names with one of the fifteen
// publishable extensions (compared in lower case), except ".env", ".tevra"
// and ".tevra_dev_storage.json". Symbolic links below `dir` are judged by
// their own names and never followed; `dir` itself may be a link to a
// folder. Entry types come from the folder listing; a status is read only
// where the file system does not report the type.
// A deployable name that is a link is resolved: when its target lies
// outside `dir`, or its final name is a secret one (IsSecretName), it goes
// to unsafe_links instead of files. Links that stay inside, and links that
// cannot be resolved (dangling ones), are listed as files.
// With `ignore`, paths it excludes are left out, and excluded folders are
// not entered.
// The only error is failure to make `dir` absolute; a missing or unreadable
// folder gives an empty, incomplete result.
Status ScanDirectory(const std::string& dir, ScanResult* out, const IgnoreRules* ignore = nullptr);

// The content type for a path from the process's MIME table, by its
// lower-cased extension; "application/octet-stream" when unknown.
std::string ContentTypeForPath(std::string_view path);

// The suffix of `path` from the last '.' after the last '/', or "".
std::string_view Extension(std::string_view path);

}  // namespace tevra::files
