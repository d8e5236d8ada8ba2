#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "cli/terminal.h"
#include "cmd/account.h"
#include "cmd/commands.h"

namespace tevra::cmd {

Context ProcessContext() {
  const char* token = std::getenv(kTokenVariable);
  return Context{.in = STDIN_FILENO,
                 .out = std::cout,
                 .out_is_terminal = cli::IsTerminal(STDOUT_FILENO),
                 .work_dir = ".",
                 .home_dir = config::HomeDir(),
                 .environment_token = token != nullptr ? token : ""};
}

cli::Command RootCommand() {
  cli::Command root;
  root.use = "tevra";
  root.short_desc = "Tevra Deploy CLI";
  root.long_desc = "Command-line tool to deploy static websites to Tevra Deploy platform.";
  root.max_args = 0;  // words after "--" only; anything else is an unknown command
  root.run = [](const cli::Invocation& inv) { return runDeploy(ProcessContext(), inv.args); };
  root.subcommands = {DeployCommand(), ListCommand(),  InitCommand(),  LinkCommand(),
                      UnlinkCommand(), LoginCommand(), ServeCommand(), VersionCommand()};
  return root;
}

int Execute(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return cli::Run(RootCommand(), args, std::cout, std::cerr);
}

}  // namespace tevra::cmd
