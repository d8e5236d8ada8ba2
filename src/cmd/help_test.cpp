// Help and usage text of the real command table, as users see it.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/command.h"
#include "cmd/commands.h"

namespace tevra::cmd {
namespace {

// Exit status and the text each stream received during one run of the tool.
struct Output {
  int status;
  std::string out, err;
};

// Runs the real root command table on args, with standard output and error captured as strings.
Output RunTool(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  // Help runs no command; the context is there for the table to hold.
  http::Client client;
  // The context refers to out, err's sibling stream and client from this frame, which all outlive
  // the cli::Run call below. With input at -1 and no terminal, any prompt a command reached would
  // have nothing to read.
  const Context ctx{.in = -1,
                    .out = out,
                    .out_is_terminal = false,
                    .work_dir = ".",
                    .home_dir = ".",
                    .environment_token = "",
                    .environment_api_url = "",
                    .client = client};
  // The status comes from cli::Run itself, so help requests report it without running any command.
  int status = cli::Run(RootCommand(ctx), args, out, err);
  return {status, out.str(), err.str()};
}

// This list is shared by the root help and by the unknown-topic error, so a command added to the
// table must be added here for both tests. Names are sorted and padded so descriptions start in
// one column.
constexpr char kRootUsageCommands[] = R"(Available Commands:
  completion  Generate the autocompletion script for the specified shell
  deploy      Deploy the current directory to Tevra Deploy
  help        Help about any command
  init        Initialize a new Tevra website project
  link        Link current directory to a website for tevra deploys
  list        List your deployed websites
  login       Login to Tevra Deploy
  serve       Run a local server to preview your site (no upload)
  unlink      Remove the website link from the current directory
  version     Show version
)";

// All three spellings must print the same help text to standard output, exit 0 and leave standard
// error empty.
TEST(HelpTest, RootHelpListsCommandsSortedWithHelpAndCompletion) {
  const std::string want =
      std::string(R"(Command-line tool to deploy static websites to Tevra Deploy platform.

Usage:
  tevra [flags]
  tevra [command]

)") + kRootUsageCommands +
      R"(
Flags:
  -h, --help   help for tevra

Environment variables:
  TEVRA_API_URL   The platform's API base URL for every command, in place of api_url in the settings file; never saved
  TEVRA_TOKEN     An API token for deploy, list and link, in place of the settings file's; never saved

Use "tevra [command] --help" for more information about a command.
)";
  // args[0] labels which spelling failed.
  for (const auto& args : {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
    Output o = RunTool(args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, want) << args[0];
    EXPECT_EQ(o.err, "");
  }
}

// Flags are sorted by long name. Short forms take a column of their own, and long names without
// one are indented to line up. A value-taking flag shows its type ("string") before the
// description.
TEST(HelpTest, CommandHelpShowsUsageLineAndAlignedFlags) {
  const std::string want = R"(Deploy the current directory to Tevra Deploy

Usage:
  tevra deploy [WEBSITE_NAME] [flags]

Flags:
      --dry-run       Show what a deploy would do without changing anything
  -h, --help          help for deploy
      --json          Print only a JSON report of the deploy (or its error)
  -n, --name string   Website name
)";
  // --help wins over everything else on the line, arguments included.
  for (const auto& args : {std::vector<std::string>{"deploy", "--help"},
                           {"help", "deploy"},
                           {"deploy", "a", "b", "-h"}}) {
    Output o = RunTool(args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, want) << ::testing::PrintToString(args);
    EXPECT_EQ(o.err, "");
  }
}

// --api-delay, --dev-mode and the zero-valued booleans show no default. --api-port shows "(default
// 3000)" even though 0 is accepted. --poll's description wraps onto a second line indented to the
// description column. find is used because the help also has text before Flags.
TEST(HelpTest, DefaultsShowUnlessZero) {
  Output o = RunTool({"serve", "--help"});
  EXPECT_NE(o.out.find(R"(Flags:
      --allow-origin origin   Let pages from origin (scheme://host[:port]) call the mock API; repeatable
      --api-delay duration    Delay mock API answers by duration (e.g. 250ms, 1.5s)
      --api-port int          Port for the mock API; 0 picks a free one (default 3000)
      --dev-mode              Bypass auth checks for local development
  -h, --help                  help for serve
      --host string           Host to bind to (default "localhost")
      --poll[=duration]       Reload open pages by polling the files every duration (500ms if none is given),
                              for folders that send no change events (network shares, WSL); implies --watch
  -p, --port int              Port to listen on (default 8080)
      --qr                    Show a QR code of the network address (with --host 0.0.0.0)
  -r, --root string           Directory to serve (default: current directory)
      --spa                   Serve index.html for unknown paths (single-page apps)
  -w, --watch                 Reload open pages when files change
)"),
            std::string::npos)
      << o.out;
}

// With no subcommand, a group command prints its own help and exits 0.
TEST(HelpTest, GroupCommandListsItsSubcommands) {
  Output o = RunTool({"completion"});  // runs nothing itself: shows its help
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, R"(Generate the autocompletion script for tevra for the specified shell.
See each sub-command's help for details on how to use the generated script.

Usage:
  tevra completion [command]

Available Commands:
  bash        Generate the autocompletion script for bash
  fish        Generate the autocompletion script for fish
  powershell  Generate the autocompletion script for powershell
  zsh         Generate the autocompletion script for zsh

Flags:
  -h, --help   help for completion

Use "tevra completion [command] --help" for more information about a command.
)");
  // A leaf under a group gets its own flags plus -h, with the names aligned to the longest one.
  o = RunTool({"completion", "bash", "--help"});
  EXPECT_NE(o.out.find("Usage:\n  tevra completion bash\n\nFlags:\n"
                       "  -h, --help              help for bash\n"
                       "      --no-descriptions   disable completion descriptions\n"),
            std::string::npos)
      << o.out;
}

// An unknown topic still exits 0, but everything goes to standard error. The usage shown there has
// "tevra" rather than "tevra [flags]", and no Flags or environment sections.
TEST(HelpTest, UnknownHelpTopicGoesToStandardError) {
  Output o = RunTool({"help", "nosuch"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            std::string("Unknown help topic [`nosuch`]\nUsage:\n  tevra\n  tevra [command]\n\n") +
                kRootUsageCommands +
                "\nUse \"tevra [command] --help\" for more information about a command.\n");
  o = RunTool({"help", "deploy", "nosuch"});  // a known command stops the search
  EXPECT_EQ(o.status, 0);
  // rfind at 0 is a starts-with test: deploy's own help is printed and "nosuch" is ignored.
  EXPECT_EQ(o.out.rfind("Deploy the current directory", 0), 0u);
}

}  // namespace
}  // namespace tevra::cmd
