// The terminal on Linux, macOS and the BSDs.
#ifndef _WIN32

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "os/console.h"

namespace tevra::os {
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

}  // namespace

struct EchoOff::Saved {
  int fd;
  termios mode;
  struct sigaction old_int = {}, old_term = {};
};

void PrepareStandardStreams() {}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

Result<size_t> ReadInput(int fd, void* buf, size_t n) {
  for (;;) {
    ssize_t got = read(fd, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return ErrnoStatus("read", errno);
  }
}

Result<std::unique_ptr<EchoOff>> EchoOff::Begin(int fd) {
  auto saved = std::make_unique<Saved>();
  saved->fd = fd;
  if (tcgetattr(fd, &saved->mode) != 0) return ErrnoStatus("tcgetattr", errno);
  g_saved_fd = fd;
  g_saved_mode = saved->mode;
  struct sigaction action = {};
  action.sa_handler = RestoreModeAndReraise;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &saved->old_int);
  sigaction(SIGTERM, &action, &saved->old_term);
  // Restores the mode and the handlers from here on, also when switching
  // fails half way.
  std::unique_ptr<EchoOff> echo_off(new EchoOff(std::move(saved)));

  termios mode = echo_off->saved_->mode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  mode.c_lflag |= ICANON | ISIG;
  mode.c_iflag |= ICRNL;
  if (tcsetattr(fd, TCSANOW, &mode) != 0) return ErrnoStatus("tcsetattr", errno);
  return echo_off;
}

EchoOff::EchoOff(std::unique_ptr<Saved> saved) : saved_(std::move(saved)) {}

EchoOff::~EchoOff() {
  tcsetattr(saved_->fd, TCSANOW, &saved_->mode);
  sigaction(SIGINT, &saved_->old_int, nullptr);
  sigaction(SIGTERM, &saved_->old_term, nullptr);
}

}  // namespace tevra::os

#endif  // !_WIN32
