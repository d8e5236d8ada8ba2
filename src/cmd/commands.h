// Every command of the tool. Each command's source file defines its table
// entry (usage, descriptions, flags, run function); root.cpp puts them under
// the root command in registration order.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/status.h"
#include "cli/command.h"
#include "cmd/context.h"
#include "tevra_version.h"

namespace tevra::cmd {

// From the VERSION of the build (CMakeLists.txt), which packages use too.
inline constexpr char kVersion[] = TEVRA_VERSION;

// The root command with all subcommands registered. Every run function of
// the table works in `ctx`, which must outlive the table.
cli::Command RootCommand(const Context& ctx);
// Runs the tool on the process's arguments, in the process's context, and
// returns the exit status.
int Execute(int argc, char** argv);
// A tool started by a double click in the Windows file manager (its parent
// program is "explorer.exe") opens a console that closes as soon as it
// ends. Then the notice saying so is written to `err` and `wait` gives the
// reader time (five seconds in Execute); true means it was shown, and no
// command runs: the process ends with status 1. Any other parent, or none
// known (every other system), runs the command.
bool ShowDoubleClickNotice(const std::string& parent_program, std::ostream& err,
                           const std::function<void()>& wait);

// Table entries, one per command file; each run function works in `ctx`.
cli::Command DeployCommand(const Context& ctx);   // deploy.cpp
cli::Command ListCommand(const Context& ctx);     // list.cpp
cli::Command InitCommand(const Context& ctx);     // init.cpp
cli::Command LinkCommand(const Context& ctx);     // link.cpp
cli::Command UnlinkCommand(const Context& ctx);   // link.cpp
cli::Command LoginCommand(const Context& ctx);    // login.cpp
cli::Command ServeCommand(const Context& ctx);    // serve.cpp
cli::Command VersionCommand(const Context& ctx);  // version.cpp

// Run functions. Each reads, writes and works in the folders of `ctx`.
struct DeployOptions {
  bool dry_run = false;  // --dry-run: look the website up, print the plan, change nothing
  // --json: standard output holds one JSON document, the deploy's report or
  // {"error": ...}, and nothing else; no prompt for a name.
  bool json = false;
};
Status runDeploy(const Context& ctx, const std::vector<std::string>& args,
                 const DeployOptions& options = {});
// The website name deploy's command line gives: the argument when it is
// there and not empty, else --name ("" when neither is given).
std::string DeployNameFrom(const cli::Invocation& inv);

struct ListOptions {
  bool json = false;  // --json: the platform's records as an indented JSON array
};
Status runList(const Context& ctx, const ListOptions& options = {});
Status runInit(const Context& ctx, bool force);
Status runLink(const Context& ctx, const std::string& name);
Status runUnlink(const Context& ctx);
Status runLogin(const Context& ctx);
// Prints "tevra-cli version <kVersion>".
Status runVersion(const Context& ctx);

struct ServeOptions {
  int64_t port = 8080;
  std::string host = "localhost";
  std::string root;
  bool dev_mode = false;
  std::vector<std::string> allowed_origins;  // --allow-origin, beside the preview's own
  bool watch = false;                        // --watch: reload open pages on changes
  std::string poll;                          // --poll as typed: watch by polling; "": don't
  bool spa = false;                          // --spa: unknown routes get index.html
  std::string api_delay;                     // --api-delay as typed; "" or "0": none
  int64_t api_port = 3000;                   // --api-port: the mock's; 0 lets the system pick
  bool qr = false;                           // --qr: a QR code of the first network URL
};
// Runs until an interrupt; the served root and the storage file are found
// in ctx's project folder, and everything it prints goes to ctx.out.
Status runServe(const Context& ctx, const ServeOptions& options);
// The options serve's flags give.
ServeOptions ServeOptionsFrom(const cli::Invocation& inv);

// The trimmed content of ".tevra" in the project folder; "" when there is
// none. A file that breaks the project-file rule (a link out of the folder,
// a FIFO, over 4 KiB) counts as none, and a warning line on ctx.out says
// why. A file that is there but cannot be read (a folder, no permission) is
// the read error; deploy then names no linked website.
Result<std::string> linkedWebsite(const Context& ctx);

}  // namespace tevra::cmd
