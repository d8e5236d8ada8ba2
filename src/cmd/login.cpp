/*
 * Implements `tevra login`. It loads the settings file, carrying on with empty settings and a
 * warning if the load fails. If a token is already saved, it asks before logging in again. It then
 * reads an email and a password, the password through the terminal reader when input is a terminal
 * and as a trimmed line otherwise. On success it saves the returned token and username back to the
 * settings file. A failed authentication prints the reason and exits 1.
 */
#include "base/text.h"
#include "cli/terminal.h"
#include "cmd/account.h"
#include "cmd/commands.h"
#include "config/config.h"
#include "os/names.h"
#include "platform/requests.h"

namespace tevra::cmd {

cli::Command LoginCommand(const Context& ctx) {
  cli::Command c;
  c.use = "login";
  c.short_desc = "Login to Tevra Deploy";
  c.run = [&ctx](const cli::Invocation&) { return runLogin(ctx); };
  return c;
}

Status runLogin(const Context& ctx) {
  std::ostream& out = ctx.out;
  const std::string settings_path = ctx.SettingsPath();
  Result<config::Config> loaded = config::Load(settings_path);
  // A settings file that cannot be loaded is only a warning; the login goes on, and saving later
  // replaces that file.
  if (!loaded.ok()) out << "Warning: " << VisibleText(loaded.status().message()) << "\n";
  config::Config cfg = loaded.ok() ? *loaded : config::Config{};

  out << "Tevra Deploy CLI Login\n" << std::string(40, '=') << "\n";
  if (!cfg.APIToken.empty()) {
    out << "You are already logged in as: " << VisibleText(cfg.Username) << "\n";
    out << "Do you want to login again? (y/N): " << std::flush;
    // Only "y" after trimming and lower-casing logs in again; "yes" or an empty answer returns OK
    // and keeps the saved login.
    if (TrimSpace(AsciiLower(cli::ReadLine(ctx.in))) != "y") return Status::OK();
  }

  out << "Email: " << std::flush;
  std::string email(TrimSpace(cli::ReadLine(ctx.in)));

  out << "Password: " << std::flush;
  std::string password;
  if (cli::IsTerminal(ctx.in)) {
    Result<std::string> typed = cli::ReadPassword(ctx.in);
    out << "\n";
    if (!typed.ok()) return Status::Wrap("error reading password", typed.status());
    password = std::move(*typed);
  } else {
    // Without a terminal, the password is an ordinary line and is trimmed, so leading and trailing
    // blanks in a piped password are lost.
    password = std::string(TrimSpace(cli::ReadLine(ctx.in)));
  }

  out << "\nAuthenticating...\n" << std::flush;
  Result<platform::LoginResult> login =
      platform::authenticate(PlatformApi(ctx, cfg, ""), email, password);
  if (!login.ok()) {
    out << "\n✗ Login failed: " << VisibleText(login.status().message()) << "\n";
    return Status::Exit(1);
  }

  // Only the token and username change. The other settings loaded above are saved back as they
  // were.
  cfg.APIToken = login->token;
  cfg.Username = login->username;
  if (Status s = config::Save(settings_path, cfg); !s.ok()) {
    return Status::Wrap("error saving config", s);
  }

  out << "\n✓ Login successful!\n";
  out << "  Token saved to " << os::ShownPath(settings_path) << "\n";
  return Status::OK();
}

}  // namespace tevra::cmd
