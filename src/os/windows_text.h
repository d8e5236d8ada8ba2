// What the Windows implementations in this folder share; included only by
// them.
#pragma once
#ifdef _WIN32

#include <string>
#include <string_view>

namespace tevra::os {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// `path` for the Windows API: UTF-16 with '\' separators.
std::wstring WindowsPath(std::string_view path);

// A path from the Windows API as tevra writes paths: UTF-8, '/' separators.
std::string SlashPath(std::wstring_view path);

// The errno value that stands for the Windows error `code` (GetLastError).
int ErrnoFromWindows(unsigned long code);

// The path of the open `handle` with every link resolved, as tevra writes
// paths ("C:/Users/x/site", "//server/share/x"); empty when unknown.
std::string FinalPathOf(void* handle);

}  // namespace tevra::os

#endif  // _WIN32
