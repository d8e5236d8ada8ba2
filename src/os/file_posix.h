// What the POSIX implementations in this folder share; included only by
// them.
#pragma once
#ifndef _WIN32

#include <sys/stat.h>

#include "os/file.h"

namespace tevra::os {

// open(2) flags for OpenFlag `flags`, with O_CLOEXEC.
int PosixOpenFlags(unsigned flags);

FileStatus ToFileStatus(const struct stat& st);

}  // namespace tevra::os

#endif  // !_WIN32
