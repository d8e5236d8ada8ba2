// What this process knows of the process that started it.
#pragma once

#include <string>

namespace tevra::os {

// The program file name of the parent process, without its folder
// ("explorer.exe"), where the tool has a use for it: on Windows, to tell a
// double click in the file manager from a run in a console. Empty on other
// systems, and when the parent cannot be found.
std::string ParentProgramName();

}  // namespace tevra::os
