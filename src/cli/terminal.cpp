/*
 * Console helpers for commands: reading a line or a password one byte at a time from a descriptor,
 * and drawing an upload's progress as one line. The line is redrawn with a carriage return and
 * erase-to-end-of-line, and removed at the end. UploadProgressLine keeps its start time, its last
 * draw time and whether a line is shown, from one call to the next.
 */
#include "cli/terminal.h"

#include <cstdio>

#include "os/console.h"

namespace tevra::cli {
namespace {

// Removes the last character, not just its last byte.
void EraseLastCharacter(std::string* text) {
  // UTF-8 continuation bytes have 10 as their top two bits; dropping them first and then the lead
  // byte removes a whole multi-byte character.
  while (!text->empty() && (static_cast<unsigned char>(text->back()) & 0xC0) == 0x80) {
    text->pop_back();
  }
  if (!text->empty()) text->pop_back();
}

std::string MegaBytes(double bytes) {
  char buf[32];
  // Decimal megabytes with one decimal place: 4,000,000 bytes print as 4.0 MB.
  std::snprintf(buf, sizeof buf, "%.1f MB", bytes / 1e6);
  return buf;
}

}  // namespace

bool IsTerminal(int fd) { return os::IsTerminal(fd); }

std::string ReadLine(int fd) {
  std::string line;
  for (;;) {
    char c;
    Result<size_t> n = os::ReadInput(fd, &c, 1);
    // A read error, the end of input or a line feed ends the line; a carriage return before the
    // line feed is kept.
    if (!n.ok() || *n == 0 || c == '\n') return line;
    line += c;
  }
}

Result<std::string> ReadPassword(int fd) {
  // The returned object is held until the function returns, so echo stays off for the whole read.
  auto echo_off = os::EchoOff::Begin(fd);
  if (!echo_off.ok()) return echo_off.status();
  std::string password;
  for (;;) {
    char c;
    Result<size_t> n = os::ReadInput(fd, &c, 1);
    if (!n.ok()) return n.status();
    if (*n == 0) {
      // End of input with nothing typed is an error; after some text, it ends the password the way
      // a line feed does.
      if (password.empty()) return Status::Error("EOF");
      return password;
    }
    switch (c) {
      case '\n':
        return password;
      case '\r':
        break;
      case '\b':
      case 0x7F:
        EraseLastCharacter(&password);
        break;
      default:
        password += c;
    }
  }
}

void UploadProgressLine::Update(int64_t sent, int64_t total, bool done, Clock::time_point now) {
  if (done) {
    // The carriage return and erase-to-end-of-line clear the drawn text, and shown_ is reset so
    // that a second done call writes nothing.
    if (shown_) out_ << "\r\033[K" << std::flush;
    shown_ = false;
    return;
  }
  if (!started_) {
    started_ = true;
    start_ = now;
  }
  // A redraw within 100 ms of the last one is skipped, unless nothing is shown yet or sent has
  // reached total.
  if (shown_ && sent < total && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  double seconds = std::chrono::duration<double>(now - start_).count();
  // The rate is measured over the whole time since the first update; at that first update the
  // elapsed time is zero, so the rate prints as 0.0.
  double rate = seconds > 0 ? static_cast<double>(sent) / seconds : 0;
  char percent[16];
  std::snprintf(percent, sizeof percent, "%3d%%",
                total > 0 ? static_cast<int>(sent * 100 / total) : 100);
  out_ << "\r\033[K  Uploading: " << percent << " (" << MegaBytes(static_cast<double>(sent))
       << " of " << MegaBytes(static_cast<double>(total)) << ", " << MegaBytes(rate) << "/s)"
       << std::flush;
  shown_ = true;
}

}  // namespace tevra::cli
