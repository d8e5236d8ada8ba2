/*
 * Builds the version command, whose run writes one line with kVersion to the context's output and
 * returns OK.
 */
#include "cmd/commands.h"

namespace tevra::cmd {

cli::Command VersionCommand(const Context& ctx) {
  cli::Command c;
  c.use = "version";
  c.short_desc = "Show version";
  c.run = [&ctx](const cli::Invocation&) { return runVersion(ctx); };
  return c;
}

Status runVersion(const Context& ctx) {
  ctx.out << "tevra-cli version " << kVersion << "\n";
  return Status::OK();
}

}  // namespace tevra::cmd
