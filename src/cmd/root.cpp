/*
 * Turns the process into a command run. It reads the token and API URL overrides from the
 * environment, builds a Context around the standard streams and one HTTP client, builds the root
 * command and its subcommands over that context, and hands the arguments to cli::Run. Every run
 * lambda captures the context by reference, so ctx in Execute must outlive cli::Run, as a local
 * there does. A launch whose parent is explorer.exe stops before any of this, with exit code 1.
 */
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "cli/terminal.h"
#include "cmd/account.h"
#include "cmd/commands.h"
#include "os/console.h"
#include "os/process.h"

namespace tevra::cmd {

// Unset variables become empty strings, since building a std::string from a null pointer is
// undefined.
Context ProcessContext(http::Client& client) {
  const char* token = std::getenv(kTokenVariable);
  const char* api_url = std::getenv(kAPIURLVariable);
  return Context{.in = os::kStdin,
                 .out = std::cout,
                 .out_is_terminal = cli::IsTerminal(os::kStdout),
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

bool ShowDoubleClickNotice(const std::string& parent_program, std::ostream& err,
                           const std::function<void()>& wait) {
  if (parent_program != "explorer.exe") return false;
  err << "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n"
      << std::flush;
  wait();
  return true;
}

int Execute(int argc, char** argv) {
  os::PrepareStandardStreams();
  if (ShowDoubleClickNotice(os::ParentProgramName(), std::cerr,
                            [] { std::this_thread::sleep_for(std::chrono::seconds(5)); })) {
    return 1;
  }
  // Skips the program name. With argc 0 both ends are argv, which gives no arguments.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  http::Client client;
  const Context ctx = ProcessContext(client);
  return cli::Run(RootCommand(ctx), args, std::cout, std::cerr);
}

}  // namespace tevra::cmd
