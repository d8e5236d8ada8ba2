/*
 * Turns a Windows error code into a Status. The system's message for the code is trimmed,
 * converted to UTF-8 and appended to the caller's label. Codes for a missing file, denied access
 * or exhausted resources map to their own Status kinds, so callers can branch on them.
 */
#ifdef _WIN32

#include <windows.h>

#include <string>

#include "os/win32_error.h"

namespace tevra::os {

Status WindowsStatus(std::string_view what, unsigned long code) {
  std::string msg(what);
  msg += ": ";
  wchar_t* text = nullptr;
  DWORD len = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0,
      nullptr);
  if (len > 0 && text != nullptr) {
    // Trims trailing line breaks, periods and spaces, so a text ending in ".\r\n" loses all three
    // characters.
    while (len > 0 && (text[len - 1] == L'\r' || text[len - 1] == L'\n' || text[len - 1] == L'.' ||
                       text[len - 1] == L' ')) {
      --len;
    }
    // The first call, with no output buffer, only measures the UTF-8 size; the second fills a
    // string of exactly that size.
    int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    std::string reason(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(len), reason.data(), bytes, nullptr,
                        nullptr);
    // Only an ASCII capital first letter is lowered, so the text reads on after "<what>: ".
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
    msg += reason;
  } else {
    // Without system text, the number itself is used: code 1234 gives "<what>: error 1234".
    msg += "error " + std::to_string(code);
  }
  // Frees the buffer that FormatMessageW allocated; this runs on both branches.
  if (text != nullptr) LocalFree(text);
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return Status::NotFound(std::move(msg));
    case ERROR_ACCESS_DENIED:
      return Status::PermissionDenied(std::move(msg));
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return Status::ResourceExhausted(std::move(msg));
    default:
      return Status::Error(std::move(msg));
  }
}

Status LastErrorStatus(std::string_view what) { return WindowsStatus(what, GetLastError()); }

}  // namespace tevra::os

#endif  // _WIN32
