#include "cmd/commands.h"

namespace tevra::cmd {

cli::Command InitCommand() {
  cli::Command c;
  c.use = "init";
  c.short_desc = "Initialize a new Tevra website project";
  c.flags = {{"force", 'f', cli::FlagKind::kBool, "false", "Force overwrite existing files"}};
  c.run = [](const cli::Invocation& inv) { return runInit(inv.GetBool("force")); };
  return c;
}

Status runInit(bool) { return Status::Error("init is not available in this build yet"); }

}  // namespace tevra::cmd
