// Run: which stream gets what, and the exit status, for each way a command
// line can end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "cli/command.h"
#include "cli/completion.h"
#include "cli/help.h"
#include "cli/test_support.h"

namespace tevra::cli {
namespace {

using test::Output;

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class RunTest : public ::testing::Test {
 protected:
  // Each run function records its command's name and the Invocation it got and returns
  // next_status. A default next_status lets a command succeed, so tests can check what ran and
  // with which values.
  RunTest() {
    auto record = [this](const std::string& name) {
      return [this, name](const Invocation& inv) {
        calls.push_back(name);
        last = inv;
        return next_status;
      };
    };
    root.use = "app";
    root.short_desc = "App";
    // The root takes no positional arguments, yet words after "--" still reach it, because Execute
    // skips the limit for a command with subcommands.
    root.max_args = 0;
    root.run = record("root");
    Command deploy;
    deploy.use = "deploy [NAME]";
    deploy.short_desc = "Deploy it";
    deploy.max_args = 1;
    deploy.flags = {{"name", 'n', FlagKind::kString, "", "Website name"}};
    deploy.run = record("deploy");
    Command serve;
    serve.use = "serve";
    serve.short_desc = "Serve it";
    serve.flags = {{"port", 'p', FlagKind::kInt, "8080", "Port"},
                   {"dev-mode", 0, FlagKind::kBool, "false", "Dev"}};
    serve.run = record("serve");
    root.subcommands = {deploy, serve};
  }

  // Runs root's current table, so a test may change root before calling this; both streams are
  // captured along with the status.
  Output RunApp(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int status = tevra::cli::Run(root, args, out, err);
    return {status, out.str(), err.str()};
  }

  // The usage text Fail prints for a direct subcommand, so the tests compare only how the lines
  // are arranged around it.
  std::string Usage(const std::string& name) {
    for (const auto& sub : root.subcommands)
      if (sub.Name() == name) return UsageText({&root, &sub});
    return "";
  }

  Command root;
  std::vector<std::string> calls;
  Invocation last;
  Status next_status;
};

TEST_F(RunTest, RunsTheNamedCommandWithParsedFlags) {
  // 0x1f90 is 8080: the integer flag takes a base prefix, and the Invocation gives back the
  // number.
  Output o = RunApp({"serve", "-p", "0x1f90", "--dev-mode", "extra"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out + o.err, "");
  ASSERT_THAT(calls, ElementsAre("serve"));
  EXPECT_EQ(last.GetInt("port"), 8080);
  EXPECT_TRUE(last.GetBool("dev-mode"));
  EXPECT_THAT(last.args, ElementsAre("extra"));
}

TEST_F(RunTest, RootTakesWordsOnlyAfterDoubleDash) {
  EXPECT_EQ(RunApp({}).status, 0);
  EXPECT_EQ(RunApp({"--", "mysite", "x"}).status, 0);
  // An empty word names no command and becomes the root's only argument, allowed despite max_args
  // 0 because the root has subcommands.
  EXPECT_EQ(RunApp({""}).status, 0);  // an empty word is an argument, not a command name
  ASSERT_THAT(calls, ElementsAre("root", "root", "root"));
  EXPECT_THAT(last.args, ElementsAre(""));
}

TEST_F(RunTest, UnknownCommandSuggestsAndPointsToHelp) {
  Output o = RunApp({"deplo"});
  const std::string msg = "unknown command \"deplo\" for \"app\"\n\nDid you mean this?\n\tdeploy\n";
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  // The message appears twice: after "Error: " at the top, and alone as the last line.
  EXPECT_EQ(o.err, "Error: " + msg + "\nRun 'app --help' for usage.\n" + msg + "\n");
  EXPECT_TRUE(calls.empty());

  o = RunApp({"my\tsite"});
  // A tab in the unknown word is shown as \t, and no suggestion is offered for it.
  EXPECT_EQ(o.err,
            "Error: unknown command \"my\\tsite\" for \"app\"\n"
            "Run 'app --help' for usage.\n"
            "unknown command \"my\\tsite\" for \"app\"\n");
}

TEST_F(RunTest, TooManyArgumentsFailBeforeRunning) {
  Output o = RunApp({"deploy", "a", "b"});
  const std::string msg = "accepts at most 1 arg(s), received 2";
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "Error: " + msg + "\n" + Usage("deploy") + "\n" + msg + "\n");
  EXPECT_TRUE(calls.empty());
}

TEST_F(RunTest, FlagErrorsShowTheCommandsUsage) {
  Output o = RunApp({"serve", "--port", "abc"});
  const std::string msg =
      R"(invalid argument "abc" for "-p, --port" flag: strconv.ParseInt: parsing "abc": invalid syntax)";
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "Error: " + msg + "\n" + Usage("serve") + "\n" + msg + "\n");

  // Flags are local: the root knows none of its children's.
  o = RunApp({"--name", "x"});
  EXPECT_EQ(o.status, 1);
  EXPECT_THAT(o.err, StartsWith("Error: unknown flag: --name\nUsage:\n  app [flags]\n"));
  EXPECT_THAT(o.err, EndsWith("\nunknown flag: --name\n"));
  EXPECT_TRUE(calls.empty());
}

TEST_F(RunTest, RunErrorsAreReportedWithUsageThenRepeated) {
  next_status = Status::Error("boom");
  Output o = RunApp({"deploy", "site"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "Error: boom\n" + Usage("deploy") + "\nboom\n");
}

// The message may quote a file name or a header from outside; its controls
// are shown, and the usage text keeps its own lines.
TEST_F(RunTest, RunErrorsShowControlCharactersVisibly) {
  // The escape sequence, the bell and CR LF would otherwise reach the terminal raw or start a line
  // of their own; they appear as \x1b, \x07, \r and \n.
  next_status = Status::Error("Get \"/x\x1B]0;T\x07\": bad\r\nFAKE");
  Output o = RunApp({"deploy", "site"});
  const std::string shown = "Get \"/x\\x1b]0;T\\x07\": bad\\r\\nFAKE";
  EXPECT_EQ(o.err, "Error: " + shown + "\n" + Usage("deploy") + "\n" + shown + "\n");
}

TEST_F(RunTest, ExitRequestsEndSilentlyWithTheirStatus) {
  next_status = Status::Exit(3);
  Output o = RunApp({"deploy"});
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.out + o.err, "");
}

TEST_F(RunTest, HelpGoesToStandardOutputAndRunsNothing) {
  Output o = RunApp({"deploy", "--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "Deploy it\n\n" + Usage("deploy"));
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(calls.empty());
}

TEST_F(RunTest, CompletionWritesEachShellsScript) {
  // Every script calls the request with descriptions by default and switches to the no-description
  // request when --no-descriptions is given.
  for (const std::string shell : {"bash", "zsh", "fish", "powershell"}) {
    Output o = RunApp({"completion", shell});
    EXPECT_EQ(o.status, 0);
    EXPECT_THAT(o.out, HasSubstr("__complete ")) << shell;
    EXPECT_THAT(o.out, Not(HasSubstr("__completeNoDesc"))) << shell;
    o = RunApp({"completion", shell, "--no-descriptions"});
    EXPECT_THAT(o.out, HasSubstr("__completeNoDesc ")) << shell;
  }
  Output o = RunApp({"completion", "bash", "extra"});
  EXPECT_EQ(o.status, 1);
  EXPECT_THAT(o.err, StartsWith("Error: unknown command \"extra\" for \"app completion bash\"\n"));
}

TEST_F(RunTest, CompletionRequestsAnswerFromTheTable) {
  struct Case {
    std::vector<std::string> words;
    std::string answer;
  };
  // Each answer ends with its directive: 4 in most cases, 0 after a text flag so that the shell
  // offers file names, and 1 for an unknown command.
  const Case cases[] = {
      {{""},
       "completion\tGenerate the autocompletion script for the specified shell\n"
       "deploy\tDeploy it\nhelp\tHelp about any command\nserve\tServe it\n:4\n"},
      {{"de"}, "deploy\tDeploy it\n:4\n"},
      {{"serve", "--"}, "--dev-mode\tDev\n--help\thelp for serve\n--port\tPort\n:4\n"},
      {{"serve", "-"},
       "--dev-mode\tDev\n--help\thelp for serve\n-h\thelp for serve\n"
       "--port\tPort\n-p\tPort\n:4\n"},
      {{"serve", "--dev-mode", "--d"}, ":4\n"},  // given already
      {{"serve", "--port", ""}, ":4\n"},         // numbers: nothing to offer
      {{"serve", "--port="}, ":4\n"},
      {{"deploy", "--name", ""}, ":0\n"},  // text values: the shell's file names
      {{"completion", "b"}, "bash\tGenerate the autocompletion script for bash\n:4\n"},
      {{"help", "se"}, "serve\tServe it\n:4\n"},
      {{"deploy", "x", ""}, ":4\n"},
      {{"nosuch", ""}, ":1\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"__complete"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    Output o = RunApp(args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, c.answer) << ::testing::PrintToString(c.words);
  }
  Output o = RunApp({"__completeNoDesc", "de"});
  EXPECT_EQ(o.out, "deploy\n:4\n");
  // Completion answers from the table alone; no recorded command runs.
  EXPECT_TRUE(calls.empty());
}

TEST_F(RunTest, AFlagWhoseValueMayBeLeftOutTakesNoNextWordInCompletion) {
  // poll has the implicit value "500ms", so a bare --poll takes no next word; that word is
  // completed as a flag or an argument, and only "--poll=" asks for a value.
  root.subcommands[1].flags.push_back({"poll", 0, FlagKind::kString, "", "Poll", {}, "500ms"});
  EXPECT_EQ(RunApp({"__complete", "serve", "--poll", "--p"}).out, "--port\tPort\n:4\n");
  EXPECT_EQ(RunApp({"__complete", "serve", "--poll", ""}).out, ":4\n");
  EXPECT_EQ(RunApp({"__complete", "serve", "--poll="}).out, ":0\n");
}

TEST_F(RunTest, RepeatableFlagIsStillOfferedOnceGiven) {
  root.subcommands[1].flags.push_back({"tag", 't', FlagKind::kStringArray, "", "Tag"});
  EXPECT_EQ(RunApp({"__complete", "serve", "--tag", "a", "--dev-mode", "--t"}).out,
            "--tag\tTag\n:4\n");
  EXPECT_EQ(RunApp({"__complete", "serve", "--tag", ""}).out, ":0\n");
  // "-tb" gives the short flag with its value attached, and both values are kept in the order
  // given.
  EXPECT_EQ(RunApp({"serve", "--tag", "a", "-tb"}).status, 0);
  EXPECT_THAT(last.GetStringArray("tag"), ElementsAre("a", "b"));
}

TEST_F(RunTest, InternalCommandsStayOutOfHelp) {
  Output o = RunApp({"--help"});
  EXPECT_THAT(o.out, Not(HasSubstr("__complete")));
  // "__compl" is not exactly a request name, so no request command is added, and nothing is
  // suggested for it.
  EXPECT_THAT(RunApp({"__compl"}).err, Not(HasSubstr("Did you mean")));
}

}  // namespace
}  // namespace tevra::cli
