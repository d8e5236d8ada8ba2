/*
 * Table-driven tests of the flag parser and the command lookup. ParseFlags fills an Invocation
 * from a word list and a flag table, and FlagsWithHelp appends the help flag to a command's flags.
 * FindCommand walks the leading words down a command tree, and StripFlags drops flags together
 * with their values. Most tests loop over cases and print the argument list with each failed
 * expectation, so the failing row can be found. Each case gets a fresh Invocation, so no parse
 * sees values left by another.
 */
#include "cli/parser.h"
#include "cli/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tevra::cli {
namespace {

using test::Cmd;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The flags of a command named serve, plus the help flag that FlagsWithHelp appends with shorthand
// 'h', which the "-fh" case depends on. The fields are name, shorthand (0 for none), kind, default
// text and usage.
std::vector<Flag> TestFlags() {
  return FlagsWithHelp(Cmd("serve", {},
                           {{"force", 'f', FlagKind::kBool, "false", "Force"},
                            {"port", 'p', FlagKind::kInt, "8080", "Port"},
                            {"host", 0, FlagKind::kString, "localhost", "Host"},
                            {"root", 'r', FlagKind::kString, "", "Root"},
                            {"dev-mode", 0, FlagKind::kBool, "false", "Dev"}}));
}

// One row: the words given, the flag values they must produce (each of which must also count as
// changed), and the positional words left over, in order.
struct ParseCase {
  std::vector<std::string> args;
  std::map<std::string, std::string> values;  // expected values of given flags
  std::vector<std::string> positional;
};

TEST(ParseFlagsTest, AcceptsEverySyntax) {
  // Worked numbers: 0x1f90 is 1*4096 + 15*256 + 9*16 = 8080, so a hex port equal to the default
  // still counts as changed. 0o17 and 017 are both octal 15, and 0b101 is 5. In -frdir the bool f
  // takes no value, so r takes the rest of the group, "dir", as its value. "-" and "" are plain
  // positional words, and "--" makes every later word positional.
  const ParseCase cases[] = {
      {{"--port", "9000"}, {{"port", "9000"}}, {}},
      {{"--port=0x1f90"}, {{"port", "8080"}}, {}},
      {{"-p", "0o17"}, {{"port", "15"}}, {}},
      {{"-p017"}, {{"port", "15"}}, {}},
      {{"-p=0b101"}, {{"port", "5"}}, {}},
      {{"--port", "-5"}, {{"port", "-5"}}, {}},
      {{"--host", "--force"}, {{"host", "--force"}}, {}},  // a value may start with "-"
      {{"--host="}, {{"host", ""}}, {}},
      {{"--force"}, {{"force", "true"}}, {}},
      {{"--force=false"}, {{"force", "false"}}, {}},
      {{"--force=F"}, {{"force", "false"}}, {}},
      {{"-f=0"}, {{"force", "false"}}, {}},
      {{"--force", "false"}, {{"force", "true"}}, {"false"}},  // booleans take no next word
      {{"-fh"}, {{"force", "true"}, {"help", "true"}}, {}},
      {{"-fr", "dir"}, {{"force", "true"}, {"root", "dir"}}, {}},
      {{"-frdir"}, {{"force", "true"}, {"root", "dir"}}, {}},
      {{"a", "--dev-mode", "b"}, {{"dev-mode", "true"}}, {"a", "b"}},
      {{"-", ""}, {}, {"-", ""}},
      {{"--", "--force", "-p"}, {}, {"--force", "-p"}},
      {{"--root", "x", "--root", "y"}, {{"root", "y"}}, {}},  // the last one wins
  };
  for (const auto& c : cases) {
    Invocation inv;
    Status st = ParseFlags(TestFlags(), c.args, &inv);
    std::string where = ::testing::PrintToString(c.args);
    // ASSERT ends the whole test at the first case that fails to parse, because the checks below
    // would only repeat that failure.
    ASSERT_TRUE(st.ok()) << where << ": " << st.message();
    for (const auto& [name, value] : c.values) {
      EXPECT_EQ(inv.GetString(name), value) << where << " " << name;
      // Changed holds even when the given value equals the default, as with --force=false.
      EXPECT_TRUE(inv.Changed(name)) << where << " " << name;
    }
    // Positional words keep their order, with flags and their values removed wherever they stood.
    EXPECT_EQ(inv.args, c.positional) << where;
  }
}

TEST(ParseFlagsTest, AValueThatMayBeLeftOutIsTakenOnlyAttached) {
  // The seventh field, 500ms, is the value poll takes when it is given with nothing attached; its
  // default stays empty.
  const std::vector<Flag> flags =
      FlagsWithHelp(Cmd("serve", {},
                        {{"poll", 'P', FlagKind::kString, "", "Poll", {}, "500ms"},
                         {"force", 'f', FlagKind::kBool, "false", "Force"}}));
  // A value counts only when it is attached with "=". After --poll the next word is positional,
  // and in -Pf the letter f is read as the next flag, not as poll's value.
  const ParseCase cases[] = {
      {{"--poll"}, {{"poll", "500ms"}}, {}},
      {{"--poll=1s"}, {{"poll", "1s"}}, {}},
      {{"--poll", "1s"}, {{"poll", "500ms"}}, {"1s"}},
      {{"-P"}, {{"poll", "500ms"}}, {}},
      {{"-P=2s"}, {{"poll", "2s"}}, {}},
      {{"-Pf"}, {{"poll", "500ms"}, {"force", "true"}}, {}},
  };
  for (const auto& c : cases) {
    Invocation inv;
    std::string where = ::testing::PrintToString(c.args);
    ASSERT_TRUE(ParseFlags(flags, c.args, &inv).ok()) << where;
    for (const auto& [name, value] : c.values) EXPECT_EQ(inv.GetString(name), value) << where;
    EXPECT_EQ(inv.args, c.positional) << where;
  }
  Invocation inv;
  // With no words, the flag keeps its empty default and is not marked changed; the value for a
  // bare flag applies only when the flag is present.
  ASSERT_TRUE(ParseFlags(flags, {}, &inv).ok());
  EXPECT_EQ(inv.GetString("poll"), "");
  EXPECT_FALSE(inv.Changed("poll"));
  // The word after it is no value, so it can name a command.
  EXPECT_THAT(StripFlags({"--poll", "sub", "x"}, flags), ElementsAre("sub", "x"));
}

TEST(ParseFlagsTest, DefaultsFillUngivenFlags) {
  Invocation inv;
  ASSERT_TRUE(ParseFlags(TestFlags(), {}, &inv).ok());
  // GetInt reads port's default text "8080" as a number, and GetBool reads force's "false".
  EXPECT_EQ(inv.GetInt("port"), 8080);
  EXPECT_EQ(inv.GetString("host"), "localhost");
  EXPECT_FALSE(inv.GetBool("force"));
  EXPECT_FALSE(inv.Changed("port"));
  EXPECT_THAT(inv.args, IsEmpty());
}

TEST(ParseFlagsTest, ReportsEachErrorWithItsMessage) {
  // Each message names the offending word: a long flag by its full spelling, a shorthand by its
  // letter together with the whole group it sits in. --version is unknown because serve's table
  // has no such flag. A value that does not parse names the flag as "-p, --port", or only the long
  // form when there is no shorthand. The value is quoted escaped, so the newline in "8\n0" appears
  // as backslash n. The 20-digit number is all digits but too large, hence out of range rather
  // than invalid syntax.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus"}, "unknown flag: --bogus"},
      {{"--bogus=1"}, "unknown flag: --bogus"},
      {{"--version"}, "unknown flag: --version"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-xf"}, "unknown shorthand flag: 'x' in -xf"},
      {{"-fx"}, "unknown shorthand flag: 'x' in -fx"},  // the whole group is shown
      {{"-\xc3\xa9"}, "unknown shorthand flag: '\xc3\x83' in -\xc3\xa9"},
      {{"--port"}, "flag needs an argument: --port"},
      {{"-p"}, "flag needs an argument: 'p' in -p"},
      {{"-fp"}, "flag needs an argument: 'p' in -fp"},
      {{"--port", "abc"},
       R"(invalid argument "abc" for "-p, --port" flag: strconv.ParseInt: parsing "abc": invalid syntax)"},
      {{"-p", "99999999999999999999"},
       R"(invalid argument "99999999999999999999" for "-p, --port" flag: strconv.ParseInt: parsing "99999999999999999999": value out of range)"},
      {{"--force=maybe"},
       R"(invalid argument "maybe" for "-f, --force" flag: strconv.ParseBool: parsing "maybe": invalid syntax)"},
      {{"--dev-mode=yes"},
       R"(invalid argument "yes" for "--dev-mode" flag: strconv.ParseBool: parsing "yes": invalid syntax)"},
      {{"--port=8\n0"},
       R"(invalid argument "8\n0" for "-p, --port" flag: strconv.ParseInt: parsing "8\n0": invalid syntax)"},
      {{"---port"}, "bad flag syntax: ---port"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"a", "--bogus", "--port", "x"}, "unknown flag: --bogus"},  // the first error stops
  };
  for (const auto& [args, want] : cases) {
    Invocation inv;
    Status st = ParseFlags(TestFlags(), args, &inv);
    ASSERT_FALSE(st.ok()) << ::testing::PrintToString(args);
    EXPECT_EQ(st.message(), want);
  }
}

TEST(ParseFlagsTest, RepeatableFlagKeepsEveryValueAndValidatesEach) {
  // The validator sees each value separately; an error it returns is wrapped as an invalid
  // argument for the flag, as the refused cases show.
  auto no_blank = [](const std::string& v) {
    return v.find(' ') == std::string::npos ? Status::OK() : Status::Error("holds a blank");
  };
  // The field after the usage is the validator. allow is repeatable, name is a single string, and
  // no_blank checks both.
  const std::vector<Flag> flags = {{"allow", 'a', FlagKind::kStringArray, "", "Allow", no_blank},
                                   {"name", 'n', FlagKind::kString, "", "Name", no_blank}};
  Invocation inv;
  ASSERT_TRUE(ParseFlags(flags, {}, &inv).ok());
  // A repeatable flag given no words reads as an empty list, not as one entry holding the empty
  // default.
  EXPECT_THAT(inv.GetStringArray("allow"), IsEmpty());
  EXPECT_FALSE(inv.Changed("allow"));

  // The Invocation is reset between parses so values from the first run cannot leak into the next.
  inv = Invocation();
  ASSERT_TRUE(
      ParseFlags(flags, {"--allow", "x", "-ay", "--allow=", "-n", "z", "--allow=x"}, &inv).ok());
  // Every occurrence is kept in order, in any syntax, including an empty value and a repeated "x";
  // the -n z between them does not interrupt the list.
  EXPECT_THAT(inv.GetStringArray("allow"), ElementsAre("x", "y", "", "x"));
  EXPECT_TRUE(inv.Changed("allow"));
  EXPECT_EQ(inv.GetString("name"), "z");

  // In the first row the valid "ok" is accepted and the parse fails at the second value, so each
  // value is checked, not only the last.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--allow", "ok", "--allow", "a b"},
       R"(invalid argument "a b" for "-a, --allow" flag: holds a blank)"},
      {{"-n", "a b"}, R"(invalid argument "a b" for "-n, --name" flag: holds a blank)"},
  };
  for (const auto& [args, want] : refused) {
    inv = Invocation();
    Status st = ParseFlags(flags, args, &inv);
    ASSERT_FALSE(st.ok()) << ::testing::PrintToString(args);
    EXPECT_EQ(st.message(), want);
  }
}

TEST(FlagsWithHelpTest, AddsHelpNamedForTheCommand) {
  // The usage names the command by the first word of its use text, so "[NAME]" is left out.
  std::vector<Flag> flags = FlagsWithHelp(Cmd("deploy [NAME]"));
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0].name, "help");
  EXPECT_EQ(flags[0].shorthand, 'h');
  EXPECT_EQ(flags[0].usage, "help for deploy");
  // -h taken by the command itself: --help keeps no letter.
  flags = FlagsWithHelp(Cmd("x", {}, {{"host", 'h', FlagKind::kString, "", ""}}));
  EXPECT_EQ(flags.back().name, "help");
  EXPECT_EQ(flags.back().shorthand, 0);
}

// A small tree: deploy takes a name flag and at most one argument (the last Cmd field), init has a
// bool flag, and group runs nothing but holds leaf.
Command Tree() {
  auto ok = [](const Invocation&) { return Status::OK(); };
  Command root = Cmd("app", ok);
  Command group = Cmd("group");
  group.subcommands = {Cmd("leaf")};
  root.subcommands = {
      Cmd("deploy [NAME]", ok, {{"name", 'n', FlagKind::kString, "", "Website name"}}, 1),
      Cmd("init", ok, {{"force", 'f', FlagKind::kBool, "false", ""}}),
      group,
  };
  return root;
}

TEST(FindCommandTest, FollowsLeadingWords) {
  Command root = Tree();
  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::vector<std::string> rest;
    std::string unknown;
  };
  // Command words are matched while flags are skipped along with their values. A flag unknown at
  // that level is taken to have a value, so after --bogus the word deploy is that value, while
  // after --bogus x it is looked up and found. Words matched as commands leave args; everything
  // else, including flags and an empty word, stays in order. At the root, a plain word matching no
  // subcommand is reported as unknown; a word after "--" or a lone "-" is not.
  const Case cases[] = {
      {{}, "app", {}, ""},
      {{"deploy", "site"}, "app deploy", {"site"}, ""},
      {{"deploy", "-n", "x", "site"}, "app deploy", {"-n", "x", "site"}, ""},
      {{"init", "--force", "deploy"}, "app init", {"--force", "deploy"}, ""},
      {{"group", "leaf", "x"}, "app group leaf", {"x"}, ""},
      {{"Deploy"}, "app", {"Deploy"}, "Deploy"},  // exact, case-sensitive
      {{"mysite"}, "app", {"mysite"}, "mysite"},
      {{"--", "mysite"}, "app", {"--", "mysite"}, ""},
      {{"", "deploy"}, "app deploy", {""}, ""},                   // an empty word names nothing
      {{"--bogus", "deploy"}, "app", {"--bogus", "deploy"}, ""},  // the value of --bogus
      {{"--bogus", "x", "deploy"}, "app deploy", {"--bogus", "x"}, ""},
      {{"-"}, "app", {"-"}, ""},
  };
  for (const auto& c : cases) {
    FoundCommand found = FindCommand(root, c.args);
    std::string where = ::testing::PrintToString(c.args);
    // CommandPath joins the names along the chain with spaces, root first.
    EXPECT_EQ(CommandPath(found.chain), c.path) << where;
    EXPECT_EQ(found.args, c.rest) << where;
    EXPECT_EQ(UnknownCommandWord(found), c.unknown) << where;
  }
}

TEST(StripFlagsTest, SkipsFlagValues) {
  std::vector<Flag> flags = {{"name", 'n', FlagKind::kString, "", ""},
                             {"force", 'f', FlagKind::kBool, "false", ""}};
  // Flags and their values are removed wherever they stand, in both the spaced and the "=" form; a
  // bool flag leaves the next word alone.
  EXPECT_THAT(StripFlags({"-n", "x", "a", "-f", "b", "--name=y", "c"}, flags),
              ElementsAre("a", "b", "c"));
  // Neither "--" nor any word after it is returned.
  EXPECT_THAT(StripFlags({"a", "--", "b"}, flags), ElementsAre("a"));
}

}  // namespace
}  // namespace tevra::cli
