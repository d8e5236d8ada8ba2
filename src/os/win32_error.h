// Windows only: a Status from a Windows error code, for the Windows
// implementations in this folder.
#pragma once
#ifdef _WIN32

#include <string_view>

#include "base/status.h"

namespace tevra::os {

// "<what>: <the system's text for `code`>" (in UTF-8, without the trailing
// period and line break), with the codes callers branch on: a missing file
// or path gives not-found, access denied permission-denied, too many open
// files or no memory resource-exhausted.
Status WindowsStatus(std::string_view what, unsigned long code);

// The same for GetLastError().
Status LastErrorStatus(std::string_view what);

}  // namespace tevra::os

#endif  // _WIN32
