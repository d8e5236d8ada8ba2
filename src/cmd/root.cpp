#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "cli/terminal.h"
#include "cmd/account.h"
#include "cmd/commands.h"

namespace tevra::cmd {

Context ProcessContext(http::Client& client) {
  const char* token = std::getenv(kTokenVariable);
  const char* api_url = std::getenv(kAPIURLVariable);
  return Context{.in = STDIN_FILENO,
                 .out = std::cout,
                 .out_is_terminal = cli::IsTerminal(STDOUT_FILENO),
                 .work_dir = ".",
                 .home_dir = config::HomeDir(),
                 .environment_token = token != nullptr ? token : "",
                 .environment_api_url = api_url != nullptr ? api_url : "",
                 .client = client};
}

cli::Command RootCommand(const Context& ctx) {
  cli::Command root;
  root.use = "tevra";
  root.short_desc = "Tevra Deploy CLI";
  root.long_desc = "Command-line tool to deploy static websites to Tevra Deploy platform.";
  root.environment = {
      {kAPIURLVariable,
       "The platform's API base URL for every command, in place of api_url in the settings "
       "file; never saved"},
      {kTokenVariable,
       "An API token for deploy, list and link, in place of the settings file's; never saved"}};
  root.max_args = 0;  // words after "--" only; anything else is an unknown command
  root.run = [&ctx](const cli::Invocation& inv) { return runDeploy(ctx, inv.args); };
  root.subcommands = {DeployCommand(ctx), ListCommand(ctx),   InitCommand(ctx),
                      LinkCommand(ctx),   UnlinkCommand(ctx), LoginCommand(ctx),
                      ServeCommand(ctx),  VersionCommand(ctx)};
  return root;
}

int Execute(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  http::Client client;
  const Context ctx = ProcessContext(client);
  return cli::Run(RootCommand(ctx), args, std::cout, std::cerr);
}

}  // namespace tevra::cmd
