#ifndef _WIN32

#include "os/process.h"

namespace tevra::os {

// A POSIX tool is started from a shell or a script; nothing asks who.
std::string ParentProgramName() { return ""; }

}  // namespace tevra::os

#endif  // !_WIN32
