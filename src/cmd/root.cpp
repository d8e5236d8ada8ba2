#include <iostream>

#include "cmd/commands.h"

namespace tevra::cmd {

cli::Command RootCommand() {
  cli::Command root;
  root.use = "tevra";
  root.short_desc = "Tevra Deploy CLI";
  root.long_desc = "Command-line tool to deploy static websites to Tevra Deploy platform.";
  root.max_args = 0;  // words after "--" only; anything else is an unknown command
  root.run = [](const cli::Invocation& inv) { return runDeploy(inv.args); };
  root.subcommands = {DeployCommand(), ListCommand(),  InitCommand(),  LinkCommand(),
                      UnlinkCommand(), LoginCommand(), ServeCommand(), VersionCommand()};
  return root;
}

int Execute(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return cli::Run(RootCommand(), args, std::cout, std::cerr);
}

}  // namespace tevra::cmd
