// Opening names beneath a folder so that nothing outside it is ever
// reached: the preview's root and the project folder whose files (.env,
// .tevra...) may have been planted by others.
//
// Links are followed as long as the file they lead to lies inside the
// folder, wherever they are written to point (an absolute link into the
// folder works; "a -> ../outside" does not). The check is made on the file
// that is opened, so a link swapped between check and open cannot escape.
//
// Linux uses openat2(RESOLVE_BENEATH). Other POSIX systems walk the path
// one name at a time with O_NOFOLLOW, resolve each link themselves and
// recognise the folder by device and inode at every step. Windows opens
// the name and compares the final path of the opened file with the
// folder's, and refuses names Windows would read as something else
// (streams, devices, short names, trailing dots).
#pragma once

#include <string>
#include <string_view>

#include "os/file.h"

namespace tevra::os {

class Folder {
 public:
  // Resolves `path` ("" is the working folder) and opens it; error() tells
  // why not (errno).
  explicit Folder(const std::string& path);

  bool ok() const { return dir_.valid(); }
  int error() const { return error_; }
  // The folder's own path, every link resolved.
  const std::string& real_path() const { return real_; }

  // Judges the path a name leads to below the folder ("/" for the folder
  // itself, else "/a/b"; names as the system keeps them), before that file
  // is opened; true refuses it (ENOENT). Called whenever a link was
  // followed on the way (on Windows always, since the name asked for and
  // the name on disk may differ).
  using RefuseBelow = bool (*)(std::string_view below);

  // Opens `rel` (a relative slash path; "." is the folder itself) with
  // `flags` (OpenFlag) and, with kOpenCreate, `mode`. A file outside gives
  // EXDEV. A name with a link on the way whose target is missing gives
  // ENOENT, also with kOpenCreate. Otherwise the errno of the failed open.
  Opened Open(std::string_view rel, unsigned flags, RefuseBelow refuse = nullptr,
              unsigned mode = 0644) const;

  // Whether `rel` leads to something inside the folder that Open would
  // reach, without opening it for reading (a file that may not be read
  // still counts): 0, or Open's errno.
  int Probe(std::string_view rel, RefuseBelow refuse = nullptr) const;

 private:
  std::string real_;  // no trailing '/' (but "/" itself)
  File dir_;
  int error_ = 0;
};

}  // namespace tevra::os
