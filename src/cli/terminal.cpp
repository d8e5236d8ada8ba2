#include "cli/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tevra::cli {
namespace {

// The terminal and mode to put back if a signal ends the process while echo
// is off. Written before the handler is installed, read only by the handler.
int g_saved_fd = -1;
termios g_saved_mode;

void RestoreModeAndReraise(int sig) {
  tcsetattr(g_saved_fd, TCSANOW, &g_saved_mode);
  // SA_RESETHAND has put the default action back: the signal now ends the
  // process as it would have without us.
  raise(sig);
}

// Switches echo off on the terminal for as long as it lives; the previous
// mode comes back when it goes out of scope, or from the signal handler
// when Ctrl+C or a termination request arrives first.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) {
      status_ = ErrnoStatus("tcgetattr", errno);
      return;
    }
    g_saved_fd = fd_;
    g_saved_mode = saved_;
    struct sigaction action = {};
    action.sa_handler = RestoreModeAndReraise;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &old_int_);
    sigaction(SIGTERM, &action, &old_term_);

    termios mode = saved_;
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    mode.c_lflag |= ICANON | ISIG;
    mode.c_iflag |= ICRNL;
    if (tcsetattr(fd_, TCSANOW, &mode) != 0) {
      status_ = ErrnoStatus("tcsetattr", errno);
    }
    active_ = true;
  }
  ~EchoOff() {
    if (!active_) return;
    tcsetattr(fd_, TCSANOW, &saved_);
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  const Status& status() const { return status_; }

 private:
  int fd_;
  termios saved_{};
  struct sigaction old_int_ = {}, old_term_ = {};
  bool active_ = false;
  Status status_;
};

// Removes the last character, not just its last byte.
void EraseLastCharacter(std::string* text) {
  while (!text->empty() && (static_cast<unsigned char>(text->back()) & 0xC0) == 0x80) {
    text->pop_back();
  }
  if (!text->empty()) text->pop_back();
}

std::string MegaBytes(double bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB", bytes / 1e6);
  return buf;
}

}  // namespace

bool IsTerminal(int fd) { return isatty(fd) == 1; }

std::string ReadLine(int fd) {
  std::string line;
  for (;;) {
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return line;
    if (c == '\n') return line;
    line += c;
  }
}

Result<std::string> ReadPassword(int fd) {
  EchoOff echo_off(fd);
  if (!echo_off.status().ok()) return echo_off.status();
  std::string password;
  for (;;) {
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoStatus("read", errno);
    if (n == 0) {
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
    if (shown_) out_ << "\r\033[K" << std::flush;
    shown_ = false;
    return;
  }
  if (!started_) {
    started_ = true;
    start_ = now;
  }
  if (shown_ && sent < total && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  double seconds = std::chrono::duration<double>(now - start_).count();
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
