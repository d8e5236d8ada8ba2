// How Windows reads a file name, as pure functions every build can test.
// Windows opens some names as something other than the file they spell:
// ".env." and ".env " open ".env" (trailing dots and blanks are dropped),
// "index.html:secret" and ".env::$DATA" open a stream of a file, "CON",
// "NUL", "aux.html" open devices, "C:" names a drive, and "\" separates
// folders. The Windows build refuses such names where a path comes from
// outside (a request, a project's files); the POSIX builds never use these
// rules, so their answers stay as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tevra::os {

// True in the Windows build: the rules below apply to the names it opens.
#ifdef _WIN32
inline constexpr bool kWindowsNames = true;
#else
inline constexpr bool kWindowsNames = false;
#endif

// True when Windows opens the name `name` (one path component, no '/') as
// the file it spells: not empty, no control character and none of
// \ : * ? " < > |, no trailing dot or blank, and no device name (CON, PRN,
// AUX, NUL, COM0-COM9, LPT0-LPT9, CONIN$, CONOUT$, in any case, alone or
// before an extension, also with blanks before it: "aux.html", "nul .txt").
// "." and ".." are accepted; callers clean them away.
bool IsAcceptableWindowsName(std::string_view name);

// The name Windows opens for `name`: a stream suffix (from the first ':')
// and then trailing dots and blanks removed. ".env::$DATA" -> ".env",
// ".env. " -> ".env".
std::string_view WindowsFileName(std::string_view name);

// True when `name` looks like an 8.3 short name ("ENV~1", "PROGRA~2.TXT"):
// a '~' followed by digits up to the end or a '.'. Windows opens a short
// name as the long name it stands for.
bool LooksLikeShortName(std::string_view name);

// The length of the part that roots a Windows path (separators '/' or
// '\'): "C:" of "C:/x", "//server/share" of "//server/share/x"; 0 for a
// path that Windows reads against the working folder ("x", "/x", "C:x").
size_t WindowsRootLength(std::string_view path);

// A path as the user of this system writes it, for messages: on Windows the
// '/' that tevra joins paths with become '\' ("C:\site\index.html"),
// elsewhere the path is unchanged.
std::string ShownPath(std::string path);

}  // namespace tevra::os
