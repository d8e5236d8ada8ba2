// The home folder on Windows: the user's profile folder.
#ifdef _WIN32

#include <windows.h>
// windows.h first: shlobj.h needs its types.
#include <shlobj.h>

#include <cstdlib>

#include "os/home.h"
#include "os/windows_text.h"

namespace tevra::os {
std::string HomeFolder() {
  // Set for every user session; a test harness may point it elsewhere.
  if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile != nullptr && *profile) {
    return SlashPath(profile);
  }
  wchar_t buf[MAX_PATH];
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, buf))) {
    return SlashPath(buf);
  }
  return ".";
}

}  // namespace tevra::os

#endif  // _WIN32
