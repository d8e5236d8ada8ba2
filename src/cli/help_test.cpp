// Help and usage text as the framework renders it, for a small table of
// its own; the tool's own command table has its help tests in cmd/.
#include "cli/help.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/command.h"
#include "cli/test_support.h"

namespace tevra::cli {
namespace {

using test::Output;

// Registered out of name order, with a group command and flags whose
// defaults are and are not their kind's zero value.
Command SmallTool() {
  // Every command runs this no-op, so outputs hold only what help prints.
  auto ok = [](const Invocation&) { return Status::OK(); };
  // Of serve's flags, port (8080) and host (localhost) have non-zero defaults and get notes;
  // root's "", quiet's "false" and retries' "0" are zero values and get none.
  Command serve;
  serve.use = "serve [DIR]";
  serve.short_desc = "Serve a folder";
  // The two trailing blanks check that HelpText trims the description.
  serve.long_desc = "Serve a folder over HTTP.  ";
  serve.max_args = 1;
  serve.flags = {{"port", 'p', FlagKind::kInt, "8080", "Port to listen on"},
                 {"host", 0, FlagKind::kString, "localhost", "Host to bind to"},
                 {"root", 'r', FlagKind::kString, "", "Folder to serve"},
                 {"quiet", 'q', FlagKind::kBool, "false", "Print nothing"},
                 {"retries", 0, FlagKind::kInt, "0", "Tries after a failure"}};
  serve.run = ok;
  Command add;
  add.use = "add NAME";
  add.short_desc = "Add a remote";
  add.run = ok;
  // remote has no run and its only child add is runnable, so it is available but neither runnable
  // nor a help topic.
  Command remote;
  remote.use = "remote";
  remote.short_desc = "Manage remotes";
  remote.subcommands = {add};
  Command build;
  build.use = "build";
  build.short_desc = "Build the site";
  build.run = ok;
  Command root;
  root.use = "app";
  root.short_desc = "App";
  root.long_desc = "App builds and serves sites.";
  root.max_args = 0;
  root.run = ok;
  // Registered as serve, remote, build; the expected lists are sorted by name.
  root.subcommands = {serve, remote, build};
  return root;
}

// Builds a fresh table per call and keeps stdout and stderr apart so each test can check both.
Output RunApp(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int status = Run(SmallTool(), args, out, err);
  return {status, out.str(), err.str()};
}

// completion and help are not in SmallTool, so Run supplies them; "completion" is ten characters,
// under the minimum of 11, so every name is padded to 11 and followed by one blank.
constexpr char kAppCommands[] = R"(Available Commands:
  build       Build the site
  completion  Generate the autocompletion script for the specified shell
  help        Help about any command
  remote      Manage remotes
  serve       Serve a folder
)";

TEST(FrameworkHelpTest, RootHelpListsCommandsByNameWithTheFrameworksOwn) {
  // The --help flag and the help command must give identical output on stdout with status 0.
  for (const auto& args : {std::vector<std::string>{"--help"}, {"help"}}) {
    Output o = RunApp(args);
    EXPECT_EQ(o.status, 0);
    // The root has no flags of its own, so the block holds only -h, and "  -h, --help" (12 wide)
    // is followed by three blanks.
    EXPECT_EQ(o.out, std::string("App builds and serves sites.\n\nUsage:\n  app [flags]\n"
                                 "  app [command]\n\n") +
                         kAppCommands +
                         "\nFlags:\n  -h, --help   help for app\n\n"
                         "Use \"app [command] --help\" for more information about a command.\n")
        << args[0];
    EXPECT_EQ(o.err, "");
  }
}

TEST(FrameworkHelpTest, CommandHelpAlignsFlagsAndShowsDefaultsUnlessZero) {
  // Flags are sorted by name with --help merged in; the widest columns, "      --retries int" and
  // "  -r, --root string", are 19 long, so descriptions start at 22. quiet shows no value name
  // because it is boolean.
  const std::string want = R"(Serve a folder over HTTP.

Usage:
  app serve [DIR] [flags]

Flags:
  -h, --help          help for serve
      --host string   Host to bind to (default "localhost")
  -p, --port int      Port to listen on (default 8080)
  -q, --quiet         Print nothing
      --retries int   Tries after a failure
  -r, --root string   Folder to serve
)";
  // Both routes to a subcommand's help must agree.
  for (const auto& args : {std::vector<std::string>{"serve", "--help"}, {"help", "serve"}}) {
    Output o = RunApp(args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, want) << ::testing::PrintToString(args);
    EXPECT_EQ(o.err, "");
  }
}

TEST(FrameworkHelpTest, GroupCommandShowsItsHelpAndUnknownTopicsGoToStandardError) {
  // A group command run with no arguments prints its own help and succeeds.
  Output o = RunApp({"remote"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, R"(Manage remotes

Usage:
  app remote [command]

Available Commands:
  add         Add a remote

Flags:
  -h, --help   help for remote

Use "app remote [command] --help" for more information about a command.
)");
  // An unknown topic still exits 0 but writes to stderr: the word list as BackquoteList writes it,
  // then the root's usage without description, with neither [flags] nor a Flags block, the form
  // UsageText gives when its flag list is empty.
  o = RunApp({"help", "nosuch"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            std::string("Unknown help topic [`nosuch`]\nUsage:\n  app\n  app [command]\n\n") +
                kAppCommands +
                "\nUse \"app [command] --help\" for more information about a command.\n");
}

TEST(FlagUsagesTest, BackquotedWordNamesTheValue) {
  // count sorts before out; the longest column, "      --count int", is 17, so the second line of
  // its description is indented 20, and FILE from the back quotes replaces the kind name.
  EXPECT_EQ(FlagUsages({{"out", 'o', FlagKind::kString, "", "write to `FILE`"},
                        {"count", 0, FlagKind::kInt, "0", "how many\ntimes"}}),
            "      --count int   how many\n"
            "                    times\n"
            "  -o, --out FILE    write to FILE\n");
  // With no back-quoted word, the kind name stringArray is the placeholder.
  EXPECT_EQ(FlagUsages({{"tag", 0, FlagKind::kStringArray, "", "add a tag"},
                        {"peer", 0, FlagKind::kStringArray, "", "also trust `ORIGIN`"}}),
            "      --peer ORIGIN       also trust ORIGIN\n"
            "      --tag stringArray   add a tag\n");
  // A value that may be left out is shown attached, in brackets.
  EXPECT_EQ(FlagUsages({{"poll", 0, FlagKind::kString, "", "every `duration`", {}, "1s"},
                        {"level", 0, FlagKind::kInt, "", "at `level`", {}, "3"},
                        {"port", 'p', FlagKind::kInt, "8080", "Port"}}),
            "      --level[=level]     at level\n"
            "      --poll[=duration]   every duration\n"
            "  -p, --port int          Port (default 8080)\n");
}

}  // namespace
}  // namespace tevra::cli
