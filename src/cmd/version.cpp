#include "cmd/commands.h"

namespace tevra::cmd {

cli::Command VersionCommand() {
  cli::Command c;
  c.use = "version";
  c.short_desc = "Show version";
  c.run = [](const cli::Invocation&) { return runVersion(ProcessContext()); };
  return c;
}

Status runVersion(const Context& ctx) {
  ctx.out << "tevra-cli version " << kVersion << "\n";
  return Status::OK();
}

}  // namespace tevra::cmd
