#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "base/text.h"
#include "cmd/commands.h"
#include "config/config.h"
#include "platform/requests.h"

namespace tevra::cmd {
namespace {

// One line from standard input, without its line feed. Read byte by byte
// straight from the descriptor so that nothing past the line is buffered
// away from the password read that may follow. At the end of input the line
// is whatever was read.
std::string ReadLine() {
  std::string line;
  for (;;) {
    char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return line;
    if (c == '\n') return line;
    line += c;
  }
}

// The terminal mode to put back if a signal ends the process while echo is
// off. Written before the handler is installed, read only by the handler.
termios g_saved_mode;

void RestoreModeAndReraise(int sig) {
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
  // SA_RESETHAND has put the default action back: the signal now ends the
  // process as it would have without us.
  raise(sig);
}

// Switches echo off on the terminal for as long as it lives; the previous
// mode comes back when it goes out of scope, or from the signal handler
// when Ctrl+C or a termination request arrives first.
class EchoOff {
 public:
  EchoOff() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) {
      status_ = ErrnoStatus("tcgetattr", errno);
      return;
    }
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
    if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) {
      status_ = ErrnoStatus("tcsetattr", errno);
    }
    active_ = true;
  }
  ~EchoOff() {
    if (!active_) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  const Status& status() const { return status_; }

 private:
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

// One line typed on the terminal without echo, taken as typed. Input that
// ends before any character is an error.
Result<std::string> ReadPassword() {
  EchoOff echo_off;
  if (!echo_off.status().ok()) return echo_off.status();
  std::string password;
  for (;;) {
    char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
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

}  // namespace

cli::Command LoginCommand() {
  cli::Command c;
  c.use = "login";
  c.short_desc = "Login to Tevra Deploy";
  c.run = [](const cli::Invocation&) { return runLogin(); };
  return c;
}

Status runLogin() {
  config::Config cfg;
  if (Status s = config::Load(&cfg); !s.ok()) {
    std::cout << "Warning: " << s.message() << "\n";
    cfg = config::Config{};
  }

  std::cout << "Tevra Deploy CLI Login\n" << std::string(40, '=') << "\n";
  if (!cfg.APIToken.empty()) {
    std::cout << "You are already logged in as: " << cfg.Username << "\n";
    std::cout << "Do you want to login again? (y/N): " << std::flush;
    if (TrimSpace(AsciiLower(ReadLine())) != "y") return Status::OK();
  }

  std::cout << "Email: " << std::flush;
  std::string email(TrimSpace(ReadLine()));

  std::cout << "Password: " << std::flush;
  std::string password;
  if (isatty(STDIN_FILENO)) {
    Result<std::string> typed = ReadPassword();
    std::cout << "\n";
    if (!typed.ok()) return Status::Wrap("error reading password", typed.status());
    password = std::move(*typed);
  } else {
    password = std::string(TrimSpace(ReadLine()));
  }

  std::cout << "\nAuthenticating...\n" << std::flush;
  Result<platform::LoginResult> login =
      platform::authenticate(config::GetAPIURL(cfg), email, password);
  if (!login.ok()) {
    std::cout << "\n✗ Login failed: " << login.status().message() << "\n";
    return Status::Exit(1);
  }

  cfg.APIToken = login->token;
  cfg.Username = login->username;
  if (Status s = config::Save(cfg); !s.ok()) return Status::Wrap("error saving config", s);

  std::cout << "\n✓ Login successful!\n";
  std::cout << "  Token saved to " << config::ConfigFilePath() << "\n";
  return Status::OK();
}

}  // namespace tevra::cmd
