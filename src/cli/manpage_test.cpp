/*
 * Tests the man page writer three ways. A table of RoffText inputs is compared with exact output.
 * A fixture tool's page is searched for expected fragments in an expected order. Where groff is
 * installed, a page built from text full of roff syntax is checked for warnings, then rendered to
 * confirm that the text survives verbatim.
 */
#include "cli/manpage.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tevra::cli {
namespace {

// Double quotes stay as they are in body text; only Arg escapes them, because only macro arguments
// treat them as delimiters.
TEST(RoffText, EscapesWhatRoffWouldInterpret) {
  const struct {
    std::string text, want;
  } cases[] = {
      {"plain words", "plain words"},
      {"C:\\dir\\fB", "C:\\edir\\efB"},
      {"--force -f", "\\-\\-force \\-f"},
      {".so /etc/passwd", "\\&.so /etc/passwd"},
      {"'tevra login' or `x`", "\\&\\(aqtevra login\\(aq or \\(gax\\(ga"},
      {"first\n.TH X\nthird", "first\n\\&.TH X\nthird"},
      {"say \"hi\"", "say \"hi\""},
      {"\xe2\x9c\x93 done", "\\[u2713] done"},
      {"rocket \xf0\x9f\x9a\x80", "rocket \\[u1F680]"},
      {"bad \xff byte", "bad \\[uFFFD] byte"},
      {"truncated \xe2\x9c", "truncated \\[uFFFD]\\[uFFFD]"},
      {"bell\a and\ttab", "bell\\[uFFFD] and tab"},
      {"one\n\ntwo", "one\n.sp\ntwo"},
      {"trailing line breaks\n\n", "trailing line breaks"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RoffText(c.text), c.want) << c.text;
}

// A small tool with the shapes the page must cope with: a runnable root,
// commands out of name order, a hidden one, a group with a nested command,
// flags of each kind with and without defaults and shorthands.
Command FixtureRoot() {
  Command root;
  root.use = "tool";
  root.short_desc = "Tool CLI";
  root.long_desc = "Does tool things.";
  root.run = [](const Invocation&) { return Status::OK(); };
  // Gives a command a run function so that its heading is a usage line; group is added without one
  // and so gets the [command] heading.
  auto runs = [](Command c) {
    c.run = [](const Invocation&) { return Status::OK(); };
    return c;
  };
  Command zeta;
  zeta.use = "zeta [NAME]";
  zeta.short_desc = "Comes last";
  zeta.flags = {{"port", 'p', FlagKind::kInt, "8080", "Port to listen on"},
                {"host", 0, FlagKind::kString, "localhost", "Host to bind to"},
                {"config", 'c', FlagKind::kString, "", "Read settings from `file`"},
                {"dry-run", 0, FlagKind::kBool, "false", "Print instead of doing"}};
  Command alpha;
  alpha.use = "alpha";
  alpha.short_desc = "Comes first";
  Command secret;
  secret.use = "secret";
  secret.short_desc = "Not for users";
  secret.hidden = true;
  Command leaf;
  leaf.use = "leaf";
  leaf.short_desc = "Inside the group";
  // With this set, the leaf's heading has no [flags] even though the leaf has a flag.
  leaf.no_flags_in_use_line = true;
  leaf.flags = {{"no-descriptions", 0, FlagKind::kBool, "false", "leave descriptions out"}};
  Command group;
  group.use = "group";
  group.short_desc = "Holds a command";
  group.subcommands = {runs(leaf)};
  // zeta comes before alpha here, so the page has to sort them; secret is hidden and must not
  // appear.
  root.subcommands = {runs(zeta), runs(alpha), runs(secret), group};
  return root;
}

ManPageInfo FixtureInfo() {
  ManPageInfo info;
  info.version = "9.9.9";
  info.date = "2026-01-02";
  info.description = {"A second paragraph."};
  info.sections = {{"ENVIRONMENT", "", {{"TOOL_TOKEN", "A token."}}, false},
                   {"FILES", "Files it keeps:", {{"~/.tool/config", "Settings."}}, true}};
  return info;
}

// Position of `needle` in `page`, failing the test when it is missing.
size_t Find(const std::string& page, const std::string& needle) {
  size_t pos = page.find(needle);
  EXPECT_NE(pos, std::string::npos) << "missing: " << needle << "\nin:\n" << page;
  return pos;
}

TEST(ManPage, DocumentsEveryVisibleCommandAndFlagInHelpOrder) {
  const std::string page = ManPage(FixtureRoot(), FixtureInfo());

  // page.find('\n') + 1 is the start of the second line; the date's minus signs come out as \-
  // because Arg escapes them.
  EXPECT_EQ(page.find(".TH \"TOOL\" 1 \"2026\\-01\\-02\" \"tool 9.9.9\" \"User Commands\"\n"),
            page.find('\n') + 1)
      << "the title line follows the one comment line";
  Find(page, ".SH NAME\ntool \\- Tool CLI\n");
  Find(page, ".SH SYNOPSIS\n\\fBtool\\fR [flags]\n.br\n\\fBtool\\fR \\fIcommand\\fR [flags]\n");
  Find(page, ".SH DESCRIPTION\nDoes tool things.\n.PP\nA second paragraph.\n");

  // Sections, then commands depth first and sorted by name as help lists
  // them; the hidden one is left out.
  const std::string in_order[] = {
      ".SH SYNOPSIS",
      ".SH DESCRIPTION",
      ".SH COMMANDS",
      ".SS \"tool alpha [flags]\"\nComes first\n",
      ".SS \"tool group [command]\"\nHolds a command\n",
      ".SS \"tool group leaf\"\nInside the group\n",
      ".SS \"tool zeta [NAME] [flags]\"\nComes last\n",
      ".SH \"ENVIRONMENT\"",
      ".SH \"FILES\"\nFiles it keeps:\n",
  };
  // Each fragment must start after the previous one, so the page order matches the listed order.
  size_t last = 0;
  for (const auto& part : in_order) {
    size_t pos = Find(page, part);
    EXPECT_GT(pos, last) << part << " is out of order";
    last = pos;
  }
  EXPECT_EQ(page.find("secret"), std::string::npos);
  EXPECT_EQ(page.find("Not for users"), std::string::npos);

  // Flags sorted by name, with shorthand, value placeholder and default.
  const std::string flags_in_order[] = {
      ".TP\n\\fB\\-c\\fR, \\fB\\-\\-config\\fR \\fIfile\\fR\nRead settings from file\n",
      ".TP\n\\fB\\-\\-dry\\-run\\fR\nPrint instead of doing\n",
      ".TP\n\\fB\\-\\-host\\fR \\fIstring\\fR\nHost to bind to (default \"localhost\")\n",
      ".TP\n\\fB\\-p\\fR, \\fB\\-\\-port\\fR \\fIint\\fR\nPort to listen on (default 8080)\n",
  };
  // The flags must follow zeta's heading, sorted by name. The string and int flags show a
  // placeholder and their non-empty default, while the boolean and the empty-default config show
  // no default; config's backquoted file becomes its placeholder.
  last = Find(page, ".SS \"tool zeta");
  for (const auto& flag : flags_in_order) {
    size_t pos = Find(page, flag);
    EXPECT_GT(pos, last) << flag << " is out of order";
    last = pos;
  }
  Find(page, ".SS \"tool group leaf\"\nInside the group\n.TP\n\\fB\\-\\-no\\-descriptions\\fR\n");

  Find(page, ".TP\n\\fBTOOL_TOKEN\\fR\nA token.\n");
  Find(page, ".TP\n\\fI~/.tool/config\\fR\nSettings.\n");
}

#ifndef _WIN32
// Runs `command` through the shell and returns its standard output; the exit
// status goes to *status.
std::string Output(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// Text that roff would take for requests, escapes or font changes comes out of
// groff as the words the table holds, and groff finds nothing to warn about.
TEST(ManPage, HostileTableTextRendersLiterallyWithoutWarnings) {
  int status = 0;
  // command -v exits non-zero when groff is not on the PATH, and the test is then skipped.
  Output("command -v groff >/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "groff is not installed";

  Command root = FixtureRoot();
  // These strings mix quotes, font escapes, backslashes, leading request characters and requests
  // on their own lines, placed where they reach Arg, RoffLine and RoffText.
  root.short_desc = "Tool \"CLI\" \\fB";
  root.long_desc = "First line.\n.so /etc/passwd\n'br\n\\fIstill roman C:\\path \xe2\x9c\x93";
  root.subcommands[0].use = "zeta \"NAME\"";
  root.subcommands[0].flags[0].usage = "Port\n.ce 3\nto -listen on";
  ManPageInfo info = FixtureInfo();
  info.sections.push_back({"SEE \"ALSO\"", "", {{".tevra", "the \\ link file"}}, true});

  // mkstemp replaces the X's and opens the file; the descriptor is closed and the page is written
  // by name through ofstream.
  char path[] = "/tmp/manpage_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << ManPage(root, info);

  // -ww turns on every warning and -z discards the formatted output, so with stderr merged only
  // warnings remain to compare with empty.
  std::string warnings = Output(std::string("groff -man -Tutf8 -ww -z ") + path + " 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(warnings, "");
  // -rLL=300n widens the line to 300 ens so that wrapping splits no literal; -P-cbou asks the
  // terminal driver for plain text, without bold or underline sequences interleaved with the
  // letters.
  std::string text = Output(std::string("groff -man -Tutf8 -P-cbou -rLL=300n ") + path, &status);
  unlink(path);
  EXPECT_EQ(status, 0);
  // Filling joins the usage lines with spaces, which is why .ce 3 to -listen on is searched for as
  // one phrase.
  for (const char* literal : {"tool - Tool \"CLI\" \\fB", ".so /etc/passwd", "'br",
                              "\\fIstill roman C:\\path \xe2\x9c\x93", "tool zeta \"NAME\"",
                              ".ce 3 to -listen on", "SEE \"ALSO\"", ".tevra", "the \\ link file"})
    EXPECT_NE(text.find(literal), std::string::npos) << "missing: " << literal << "\nin:\n" << text;
}
#else
TEST(ManPage, HostileTableTextRendersLiterallyWithoutWarnings) {
  GTEST_SKIP() << "groff renders the manual page on POSIX systems only; Windows has no man";
}
#endif

}  // namespace
}  // namespace tevra::cli
