// The console: whether a standard stream is an interactive terminal, raw
// reads from the input, echo switched off for a password, and the output
// set up so that text leaves byte for byte as written.
#pragma once

#include <cstddef>
#include <memory>

#include "base/status.h"

namespace tevra::os {

// The descriptors of the standard streams (the C runtime's on Windows).
inline constexpr int kStdin = 0;
inline constexpr int kStdout = 1;
inline constexpr int kStderr = 2;

// Run once at start, before anything is written. On Windows the standard
// streams are put in binary mode, so that a "\n" leaves as one byte and
// input arrives unchanged, and std::cout, std::cerr and std::clog write
// UTF-8 text to a console window as whole characters, a line at a time, so
// that "✓" and "✗" appear as such. Nothing to do elsewhere.
void PrepareStandardStreams();

// True when `fd` is an interactive terminal; on Windows, a console whose
// mode can be read.
bool IsTerminal(int fd);

// Reads up to `n` bytes from `fd` into `buf`, waiting for at least one;
// 0 at the end of input. Interrupted reads are retried. From a Windows
// console the typed text arrives as UTF-8, Enter as "\n", and Ctrl+Z as the
// end of input.
Result<size_t> ReadInput(int fd, void* buf, size_t n);

// Switches echo off on the terminal `fd` for as long as it lives, keeping
// line editing (backspace) to the reader: Enter arrives as "\n". The
// previous mode comes back when it is destroyed, and also when Ctrl+C or a
// termination request ends the process meanwhile (the process then ends as
// it would have otherwise; on Windows Ctrl+C and Ctrl+Break end it with
// STATUS_CONTROL_C_EXIT, as the system's own handler does).
class EchoOff {
 public:
  // Errors name the call that failed: "tcgetattr: <reason>",
  // "tcsetattr: <reason>", "GetConsoleMode: <reason>", ...
  static Result<std::unique_ptr<EchoOff>> Begin(int fd);
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  struct Saved;
  explicit EchoOff(std::unique_ptr<Saved> saved);
  std::unique_ptr<Saved> saved_;
};

}  // namespace tevra::os
