// The step from a command line to what a command runs with: the real table
// parses the flags, and its run functions work in the context they were
// handed, not in the process's.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/parser.h"
#include "cmd/commands.h"
#include "cmd/test_support.h"
#include "files/file_io.h"

namespace tevra::cmd {
namespace {

using CommandsTest = testing::ContextTest;

// Parses `args` against the command's flags plus the help flag. A parse failure is recorded as a
// test failure, but the partly filled invocation is still returned so the caller's checks still
// run.
cli::Invocation Parse(const cli::Command& cmd, const std::vector<std::string>& args) {
  cli::Invocation inv;
  Status parsed = cli::ParseFlags(cli::FlagsWithHelp(cmd), args, &inv);
  EXPECT_TRUE(parsed.ok()) << parsed.message();
  return inv;
}

TEST_F(CommandsTest, ServeFlagsBecomeOptions) {
  const Context ctx = Ctx();
  const cli::Command serve = ServeCommand(ctx);

  // With no arguments, every option must equal the default declared in ServeOptions.
  ServeOptions defaults = ServeOptionsFrom(Parse(serve, {}));
  EXPECT_EQ(defaults.port, 8080);
  EXPECT_EQ(defaults.host, "localhost");
  EXPECT_EQ(defaults.root, "");
  EXPECT_FALSE(defaults.dev_mode);
  EXPECT_TRUE(defaults.allowed_origins.empty());
  EXPECT_FALSE(defaults.watch);
  EXPECT_FALSE(defaults.spa);
  EXPECT_EQ(defaults.api_delay, "");
  EXPECT_EQ(defaults.poll, "");
  EXPECT_EQ(defaults.api_port, 3000);
  EXPECT_FALSE(defaults.qr);

  // Short and long forms are mixed on purpose, and --allow-origin is given twice to show that
  // repeats are kept in the order typed.
  ServeOptions given = ServeOptionsFrom(
      Parse(serve, {"-p", "0", "--host", "0.0.0.0", "-r", "site", "--dev-mode", "-w", "--spa",
                    "--api-delay=250ms", "--allow-origin", "http://localhost:5173",
                    "--allow-origin", "http://127.0.0.1:4000", "--api-port", "0", "--qr"}));
  EXPECT_EQ(given.port, 0);
  EXPECT_EQ(given.host, "0.0.0.0");
  EXPECT_EQ(given.root, "site");
  EXPECT_TRUE(given.dev_mode);
  EXPECT_EQ(given.allowed_origins,
            (std::vector<std::string>{"http://localhost:5173", "http://127.0.0.1:4000"}));
  EXPECT_TRUE(given.watch);
  EXPECT_TRUE(given.spa);
  EXPECT_EQ(given.api_delay, "250ms");
  // -w alone leaves poll empty, so watching does not switch on polling.
  EXPECT_EQ(given.poll, "");

  // A bare --poll takes "500ms", while a given value is kept as typed.
  EXPECT_EQ(ServeOptionsFrom(Parse(serve, {"--poll"})).poll, "500ms");
  EXPECT_EQ(ServeOptionsFrom(Parse(serve, {"--poll=1.5s"})).poll, "1.5s");
  EXPECT_EQ(given.api_port, 0);
  EXPECT_TRUE(given.qr);
}

TEST_F(CommandsTest, DeployNameComesFromTheArgumentBeforeTheFlag) {
  const Context ctx = Ctx();
  const cli::Command deploy = DeployCommand(ctx);
  struct Case {
    std::vector<std::string> args;
    std::string name;
  };
  // The cases cover no name, an argument only, a flag only, and both. The argument wins over the
  // flag, but an empty argument falls back to --name: {"", "--name=shop"} gives "shop".
  for (const Case& c : std::vector<Case>{{{}, ""},
                                         {{"blog"}, "blog"},
                                         {{"--name", "shop"}, "shop"},
                                         {{"blog", "-n", "shop"}, "blog"},
                                         {{"", "--name=shop"}, "shop"}}) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(DeployNameFrom(Parse(deploy, c.args)), c.name);
    // No case above passes --dry-run, so it must stay false in each one.
    EXPECT_FALSE(Parse(deploy, c.args).GetBool("dry-run"));
  }
  EXPECT_TRUE(Parse(deploy, {"--dry-run"}).GetBool("dry-run"));
}

TEST_F(CommandsTest, RunFunctionsWorkInTheContextTheTableWasBuiltWith) {
  WriteSettings("api_token: tok\n");
  const Context ctx = Ctx();
  std::ostringstream framework_out, framework_err;
  // Each call builds a fresh table from the same ctx. The framework streams collect only what
  // cli::Run prints itself.
  auto run = [&](const std::vector<std::string>& args) {
    return cli::Run(RootCommand(ctx), args, framework_out, framework_err);
  };

  EXPECT_EQ(run({"version"}), 0);
  // The version line lands in the context's output, not in framework_out.
  EXPECT_EQ(Output(), std::string("tevra-cli version ") + kVersion + "\n");

  EXPECT_EQ(run({"link", "blog"}), 0);
  // The link file must appear in the test's work folder, not in the process's working folder.
  Result<std::string> link = files::ReadWholeFile(work_.Join(".tevra"));
  ASSERT_TRUE(link.ok()) << link.status().message();
  EXPECT_EQ(*link, "blog");

  EXPECT_EQ(run({"unlink"}), 0);
  EXPECT_FALSE(std::filesystem::exists(work_.Join(".tevra")));
  // The framework's own streams stay quiet: commands print to the context.
  EXPECT_EQ(framework_out.str(), "");
  EXPECT_EQ(framework_err.str(), "");
}

}  // namespace
}  // namespace tevra::cmd
