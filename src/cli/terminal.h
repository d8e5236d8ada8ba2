// The console as commands use it: lines and passwords read straight from a
// descriptor, echo control, and the question of whether input is a terminal.
#pragma once

#include <string>

#include "base/status.h"

namespace tevra::cli {

// True when `fd` is an interactive terminal.
bool IsTerminal(int fd);

// One line from `fd`, without its line feed. Reads byte by byte so that
// nothing past the line is buffered away from a password read that may
// follow. At the end of input the line is whatever was read.
std::string ReadLine(int fd);

// One line typed on the terminal `fd` with echo switched off, taken as typed
// (a carriage return is dropped; backspace and DEL erase the last character,
// not just its last byte). Echo comes back when the line is read, and also
// when Ctrl+C or a termination request ends the process meanwhile. Input
// that ends before any character is the error "EOF"; failing to change the
// terminal mode is "tcgetattr: <reason>" or "tcsetattr: <reason>".
Result<std::string> ReadPassword(int fd);

}  // namespace tevra::cli
