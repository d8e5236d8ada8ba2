// The console as commands use it: lines and passwords read straight from a
// descriptor, echo control, the question of whether a descriptor is a
// terminal, and the upload progress line.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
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

// One line on the terminal that shows how far an upload is, rewritten in
// place and erased when the upload ends, so the output afterwards reads as
// if it had never been there:
//   "\r\033[K  Uploading:  42% (4.2 MB of 10.0 MB, 1.3 MB/s)"
// The rate counts from the first update. While the upload goes on, the line
// is redrawn at most every 100 ms, except when the last byte is sent.
class UploadProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  explicit UploadProgressLine(std::ostream& out) : out_(out) {}

  // `done` erases the line, if one is shown, whatever the counts.
  void Update(int64_t sent, int64_t total, bool done) { Update(sent, total, done, Clock::now()); }
  // The same at the time `now`.
  void Update(int64_t sent, int64_t total, bool done, Clock::time_point now);

 private:
  std::ostream& out_;
  bool started_ = false;
  bool shown_ = false;
  Clock::time_point start_, last_;
};

}  // namespace tevra::cli
