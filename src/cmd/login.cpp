#include <unistd.h>

#include <iostream>

#include "base/text.h"
#include "cli/terminal.h"
#include "cmd/commands.h"
#include "config/config.h"
#include "platform/requests.h"

namespace tevra::cmd {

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
    if (TrimSpace(AsciiLower(cli::ReadLine(STDIN_FILENO))) != "y") return Status::OK();
  }

  std::cout << "Email: " << std::flush;
  std::string email(TrimSpace(cli::ReadLine(STDIN_FILENO)));

  std::cout << "Password: " << std::flush;
  std::string password;
  if (cli::IsTerminal(STDIN_FILENO)) {
    Result<std::string> typed = cli::ReadPassword(STDIN_FILENO);
    std::cout << "\n";
    if (!typed.ok()) return Status::Wrap("error reading password", typed.status());
    password = std::move(*typed);
  } else {
    password = std::string(TrimSpace(cli::ReadLine(STDIN_FILENO)));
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
