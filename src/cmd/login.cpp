#include "cmd/commands.h"

namespace tevra::cmd {

cli::Command LoginCommand() {
  cli::Command c;
  c.use = "login";
  c.short_desc = "Login to Tevra Deploy";
  c.run = [](const cli::Invocation&) { return runLogin(); };
  return c;
}

Status runLogin() { return Status::Error("login is not available in this build yet"); }

}  // namespace tevra::cmd
