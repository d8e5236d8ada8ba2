// The home folder on Linux, macOS and the BSDs.
#ifndef _WIN32

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "os/home.h"

namespace tevra::os {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  if (struct passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir && *pw->pw_dir) {
    return pw->pw_dir;
  }
  return ".";
}

}  // namespace tevra::os

#endif  // !_WIN32
