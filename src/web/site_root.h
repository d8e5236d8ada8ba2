// The served folder as the website handlers open files in it: the folder's
// real path, resolved once (the root itself may be reached through a link),
// and a descriptor on it beneath which every file is opened.
//
// A name is served only when the file it leads to, links followed, lies
// inside the root and no segment of its path below the root is a secret
// name (files::IsSecretName). Links that stay inside the root keep working;
// others answer as if the name did not exist. The check is made on the
// opened file, so a link swapped between check and open cannot escape.
// A hard link is the file itself: one to a secret file elsewhere cannot be
// told apart by name, so the preview serves what the folder contains.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"
#include "files/file_io.h"
#include "os/beneath.h"

namespace tevra::web {

// True when a segment of the slash path `clean_path` is a name the preview
// never serves (files::IsSecretName).
bool HasSecretSegment(std::string_view clean_path);

class SiteRoot {
 public:
  // A root that serves nothing: every name is not found.
  SiteRoot() = default;

  // Resolves `path` (an absolute folder path) and opens it, once, so that a
  // root that cannot be opened fails here and not on every request. Error:
  // "open <path>: <reason>" (ErrnoStatus, with its code).
  static Result<SiteRoot> Open(const std::string& path);

  // The path as it was given.
  const std::string& path() const { return path_; }

  // Opens `clean_path` (a cleaned, rooted slash path such as "/a/b.html";
  // "/" is the root itself) with `flags` (os::OpenFlag). Errors carry
  // their code: not-found when the path or the file it leads to has a
  // secret name, leads outside the root, runs through a file or does not
  // exist; permission-denied when the system refuses access;
  // resource-exhausted when the process is out of descriptors; otherwise the
  // failed open's error. The message is "open <clean_path>: <reason>".
  Result<std::shared_ptr<const files::OpenFile>> Open(std::string_view clean_path,
                                                      unsigned flags) const;

  // Whether Open would reach `clean_path`, without opening it for reading:
  // a file that may not be read is still there. Errors as Open's.
  Status Probe(std::string_view clean_path) const;

 private:
  SiteRoot(std::string path, std::shared_ptr<const os::Folder> dir)
      : path_(std::move(path)), dir_(std::move(dir)) {}

  std::string path_;
  // Shared by the copies of the options that hold the root.
  std::shared_ptr<const os::Folder> dir_;
};

}  // namespace tevra::web
