// The user's home folder, where the settings folder lives.
#pragma once

#include <string>

namespace tevra::os {

// POSIX: $HOME when set and not empty, else the password database's entry
// for the user. Windows: %USERPROFILE% when set, else the profile folder
// (FOLDERID_Profile), with '/' separators. "." when none is known.
std::string HomeFolder();

}  // namespace tevra::os
