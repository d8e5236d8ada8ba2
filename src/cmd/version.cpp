#include <iostream>

#include "cmd/commands.h"

namespace tevra::cmd {

cli::Command VersionCommand() {
  cli::Command c;
  c.use = "version";
  c.short_desc = "Show version";
  c.run = [](const cli::Invocation&) {
    std::cout << "tevra-cli version " << kVersion << "\n";
    return Status::OK();
  };
  return c;
}

}  // namespace tevra::cmd
