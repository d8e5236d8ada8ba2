/*
 * Tests glob matching, ignore-file parsing and loading, and the scan that applies the rules. A
 * table of pattern and text pairs fixes how stars, sets and escapes behave. Patterns built to
 * defeat backtracking check both the answers and the step bound that Glob::Matches reports. A
 * fixed tree is scanned once for each ignore file in kTreeCases. When git can be run, the same
 * table is checked against git ls-files on that tree, so the expectations match git's rules.
 * LoadIgnoreFile is tested for a missing file, a folder in its place and a link out of the root.
 */
#include "files/ignore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/test_support.h"
#include "files/file_io.h"
#include "files/scanner.h"
#include "os/names.h"

namespace tevra::files {
namespace {

namespace fs = std::filesystem;

TEST(GlobMatchTest, StarsSetsAndEscapes) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"*.css", "a.css", true},
      {"*.css", "css/a.css", false},  // '*' stops at '/'
      {"a?c", "abc", true},
      {"a?c", "a/c", false},
      {"**", "a/b/c", true},
      {"**/c", "c", true},  // "**/" may stand for no folder
      {"**/c", "a/b/c", true},
      {"a/**", "a", false},  // only what is inside
      {"a/**", "a/b/c", true},
      {"a/**/c", "a/c", true},
      {"a/**/c", "a/x/y/c", true},
      {"a**c", "ab/c", false},  // "**" inside a name is a plain '*'
      {"[ab]x", "bx", true},
      {"[!ab]x", "bx", false},
      {"[^ab]x", "cx", true},
      {"[a-c]x", "bx", true},
      {"[]a]x", "]x", true},  // ']' first in a set is a member
      {"[[:digit:]]x", "7x", true},
      {"[[:digit:]]x", "ax", false},
      {"[[:nonsense:]]x", "ax", false},
      {"a[/]b", "a/b", false},  // no set matches '/'
      {"\\*x", "*x", true},
      {"\\*x", "ax", false},
      {"[ab", "a", false},  // an unclosed set matches nothing
      {"abc", "ab", false},
      {"ab", "abc", false},
  };
  for (const auto& c : cases) {
    // Prints the pair on failure, since one loop checks every case.
    EXPECT_EQ(GlobMatch(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
  }
}

// Patterns built to make a backtracking matcher try every way to split the
// text: the answers, and a step count that stays within the pattern's
// length times the text's.
TEST(GlobMatchTest, HostilePatternsTakeBoundedSteps) {
  auto repeat = [](std::string_view part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
  };
  const std::string deep = repeat("ab/", 40);
  struct Case {
    std::string pattern;
    std::string text;
    bool match;
  } cases[] = {
      {repeat("**/", 30) + "*a*b", deep + "page-01.html", false},
      {repeat("**/", 30) + "*a*b", deep + "cab", true},
      {repeat("**/", 30) + "*a*b", "ab", true},
      {repeat("**/", 30) + "*a*b", "a/b", false},
      {repeat("**/a/", 20) + "c", deep + "c", false},
      {repeat("**/a", 20) + "b/c", deep + "c", true},  // "a**" is "a*"
      {repeat("**/a", 20) + "b/c", deep + "d", false},
      {repeat("*a", 30) + "*b", std::string(200, 'a'), false},
      {repeat("*a", 30) + "*b", std::string(200, 'a') + "b", true},
      {repeat("?*", 40) + "x", std::string(300, 'y'), false},
      {repeat("[!b]*", 30) + "/", std::string(300, 'a'), false},
      {"**" + repeat("/**", 500), deep, true},
  };
  for (const auto& c : cases) {
    size_t steps = 0;
    EXPECT_EQ(Glob(c.pattern).Matches(c.text, &steps), c.match) << c.pattern << " vs " << c.text;
    // The bound Glob documents: the pattern's length times twice the text's length, plus one.
    EXPECT_LE(steps, c.pattern.size() * (2 * c.text.size() + 1)) << c.pattern;
    EXPECT_EQ(GlobMatch(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
  }
}

TEST(IgnoreRulesTest, ParsingRulesOfTheFile) {
  // The byte-order mark is dropped before the first line, and a blank-only line trims to nothing.
  // The CR of "trail.css   \r" goes before the trailing blanks are trimmed. A lone "!" or "/"
  // leaves an empty pattern and is skipped. The last line has no newline and still counts.
  IgnoreRules rules = IgnoreRules::Parse(
      "\xEF\xBB\xBF"
      "# a comment\n"
      "\n"
      "   \n"
      "trail.css   \r\n"
      "space.css\\ \n"
      "\\#hash.css\n"
      "\\!bang.css\n"
      "!\n"
      "/\n"
      "first.css");
  struct Case {
    const char* path;
    bool excluded;
  } cases[] = {
      {"trail.css", true}, {"space.css ", true}, {"space.css", false},   {"#hash.css", true},
      {"!bang.css", true}, {"first.css", true},  {"# a comment", false}, {"other.css", false},
  };
  for (const auto& c : cases) EXPECT_EQ(rules.Excluded(c.path, false), c.excluded) << c.path;
  // Each line is a comment, blank, a bare "!" or a bare "/", so no rule is kept.
  EXPECT_TRUE(IgnoreRules::Parse("#\n\n!\n/\n").empty());
}

// Each case: an ignore file and the files of one fixed tree that a scan with
// it keeps. The same expectations are checked against git's own ignore
// matching on the same tree, so the table cannot drift from the rules that
// users know from git.
struct TreeCase {
  const char* ignore;
  std::vector<std::string> kept;
};

// Names with '!', '#', a capital, a space and nested folders. The list is in sorted byte order, so
// it compares directly with the sorted scan and git output.
const std::vector<std::string> kTree = {
    "!bang.html",      "#hash.html",    "Foo.css",        "a/b/c/d.css",     "about.html",
    "build/app.js",    "build/keep.js", "dir /x.css",     "docs/a.html",     "docs/deep/b.html",
    "docs/deep/c.css", "index.html",    "src/build/x.js", "src/deep/b.html", "trail.css"};

// Keeps kTree's order, so the result stays sorted like the lists it is compared with.
std::vector<std::string> Without(std::vector<std::string> names) {
  std::vector<std::string> out;
  for (const auto& path : kTree) {
    if (std::find(names.begin(), names.end(), path) == names.end()) out.push_back(path);
  }
  return out;
}

const TreeCase kTreeCases[] = {
    {"", kTree},
    {"build/\n", Without({"build/app.js", "build/keep.js", "src/build/x.js"})},
    {"/build/\n", Without({"build/app.js", "build/keep.js"})},
    {"build\n", Without({"build/app.js", "build/keep.js", "src/build/x.js"})},
    {"build/app.js/\n", kTree},  // a folder-only pattern leaves files alone
    {"deep/b.html\n", kTree},    // a '/' inside anchors it at the root
    {"docs/deep/\n", Without({"docs/deep/b.html", "docs/deep/c.css"})},
    {"**/deep\n", Without({"docs/deep/b.html", "docs/deep/c.css", "src/deep/b.html"})},
    {"docs/**\n", Without({"docs/a.html", "docs/deep/b.html", "docs/deep/c.css"})},
    {"a/**/d.css\n", Without({"a/b/c/d.css"})},
    {"**/*.html\n!/docs/**/*.html\n",
     {"Foo.css", "a/b/c/d.css", "build/app.js", "build/keep.js", "dir /x.css", "docs/a.html",
      "docs/deep/b.html", "docs/deep/c.css", "src/build/x.js", "trail.css"}},
    {"d*/b.html\ndocs/*/c.css\n", Without({"docs/deep/c.css"})},
    {"docs?deep/b.html\n", kTree},
    {"*.html\n!index.html\n",
     {"Foo.css", "a/b/c/d.css", "build/app.js", "build/keep.js", "dir /x.css", "docs/deep/c.css",
      "index.html", "src/build/x.js", "trail.css"}},
    {"!index.html\n*.html\n",
     {"Foo.css", "a/b/c/d.css", "build/app.js", "build/keep.js", "dir /x.css", "docs/deep/c.css",
      "src/build/x.js", "trail.css"}},
    // Nothing inside an excluded folder comes back; inside a folder whose
    // entries were excluded one by one, it does.
    {"build/\n!build/keep.js\n", Without({"build/app.js", "build/keep.js", "src/build/x.js"})},
    {"build/*\n!build/keep.js\n", Without({"build/app.js"})},
    {"docs/\n!docs/\n", kTree},
    {"#hash.html\n\\#hash.html\n\\!bang.html\n", Without({"!bang.html", "#hash.html"})},
    {"trail.css  \ndir\\ \n", Without({"dir /x.css", "trail.css"})},
    {"foo.css\n", kTree},  // case-sensitive
    {"[ab]bout.html\n[!a]/b/c/*\n", Without({"about.html"})},
    {"*\n!*/\n!*.css\n", {"Foo.css", "a/b/c/d.css", "dir /x.css", "docs/deep/c.css", "trail.css"}},
    // Lines that took a backtracking matcher exponential time.
    {"**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/*a*b\n", kTree},
    {"**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/*e*p.js\n",
     Without({"build/keep.js"})},
    {"**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/**/*.css\n",
     Without({"Foo.css", "a/b/c/d.css", "dir /x.css", "docs/deep/c.css", "trail.css"})},
    {"a/**/**/**/d.css\n**/**/deep/**/**/*.html\n",
     Without({"a/b/c/d.css", "docs/deep/b.html", "src/deep/b.html"})},
    {"docs/**/**\n*?*?*?*?*?*?*?*?*?*?\n",
     Without({"!bang.html", "#hash.html", "about.html", "docs/a.html", "docs/deep/b.html",
              "docs/deep/c.css", "index.html"})},
};

class IgnoreTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    dir_ = tmp_.path();
    root_ = tmp_.Join("site");
    // The tree sits in "site" below the temporary folder, so the rules file and git folder written
    // beside it stay out of the scan.
    for (const auto& path : kTree) tmp_.Write("site/" + path, "x");
  }

  std::vector<std::string> Scanned(const char* ignore) {
    IgnoreRules rules = IgnoreRules::Parse(ignore);
    ScanResult r;
    EXPECT_TRUE(ScanDirectory(root_, &r, &rules).ok());
    std::vector<std::string> out;
    for (const auto& f : r.files) out.push_back(f.RelativePath);
    // Sorted, because the scan's order is not what is being tested.
    std::sort(out.begin(), out.end());
    return out;
  }

  // The untracked files git lists for the tree with `ignore` as the
  // exclusion rules, or nullopt when git cannot be run.
  std::optional<std::vector<std::string>> KeptByGit(const char* ignore) {
    // The rules live outside the scanned root, so git does not list them as untracked.
    std::string rules = dir_ + "/rules";
    tmp_.Write("rules", ignore);
    std::string git_dir = dir_ + "/git";
    if (!fs::exists(git_dir)) {
      // A quiet init prints nothing even when it works, so only a missing folder shows that git
      // could not run.
      if (Run({"git", "init", "-q", "--bare", git_dir}).empty() && !fs::exists(git_dir)) {
        return std::nullopt;
      }
    }
    // ignorecase is off to match case-sensitive rules. -o lists untracked files, and -z ends each
    // name with a NUL, so names with spaces or '#' come out unquoted.
    std::string out =
        Run({"git", "--git-dir=" + git_dir, "--work-tree=" + root_, "-c", "core.ignorecase=false",
             "ls-files", "-o", "-z", "--exclude-from=" + rules});
    std::vector<std::string> kept;
    // Cuts the output at each NUL; empty output gives an empty list.
    for (size_t i = 0; i < out.size();) {
      size_t end = out.find('\0', i);
      kept.push_back(out.substr(i, end - i));
      i = end + 1;
    }
    std::sort(kept.begin(), kept.end());
    return kept;
  }

  // git's standard output; "" when it cannot be run (the Windows build runs
  // no git).
  static std::string Run(const std::vector<std::string>& argv) {
#ifdef _WIN32
    (void)argv;
    return "";
#else
    int fds[2];
    if (pipe(fds) != 0) return "";
    pid_t pid = fork();
    if (pid == 0) {
      // The child sends its standard output into the pipe, and exits with 127 if git cannot be
      // started.
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    // The parent closes its write end, so ReadAll sees end of file once the child exits.
    close(fds[1]);
    Result<std::string> text = ReadAll(fds[0], "git's output");
    close(fds[0]);
    // Reaps the child before returning.
    waitpid(pid, nullptr, 0);
    return text.ok() ? *text : "";
#endif
  }

  tevra::testing::TempDir tmp_;
  std::string dir_, root_;
};

// What a scan can list of `paths`: on Windows it leaves out names that
// Windows cannot hold ("dir ").
std::vector<std::string> Listable(std::vector<std::string> paths) {
  if constexpr (os::kWindowsNames) {
    std::erase_if(paths, [](const std::string& path) {
      // Checks each '/'-separated name; running to start == size also checks the last name.
      for (size_t start = 0, end; start <= path.size(); start = end + 1) {
        end = std::min(path.find('/', start), path.size());
        if (!os::IsAcceptableWindowsName(std::string_view(path).substr(start, end - start))) {
          return true;
        }
      }
      return false;
    });
  }
  return paths;
}

TEST_F(IgnoreTreeTest, ScanKeepsWhatTheIgnoreFileLeaves) {
  for (const auto& c : kTreeCases) {
    EXPECT_EQ(Scanned(c.ignore), Listable(c.kept)) << "ignore file:\n" << c.ignore;
  }
}

TEST_F(IgnoreTreeTest, ExpectationsAgreeWithGit) {
  if (!KeptByGit("")) GTEST_SKIP() << "git cannot be run";
  // With no rules, git must see exactly the tree, or the comparisons below would mean nothing.
  ASSERT_EQ(*KeptByGit(""), kTree);
  for (const auto& c : kTreeCases) {
    EXPECT_EQ(*KeptByGit(c.ignore), c.kept) << "ignore file:\n" << c.ignore;
  }
}

TEST_F(IgnoreTreeTest, LoadingTheFile) {
  // No ignore file gives empty rules and no refusal.
  auto none = LoadIgnoreFile(root_);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->value.empty());
  EXPECT_EQ(none->refused, "");

  std::ofstream(root_ + "/.tevraignore") << "build/\n";
  auto some = LoadIgnoreFile(root_);
  ASSERT_TRUE(some.ok());
  EXPECT_TRUE(some->value.Excluded("build", true));
  EXPECT_EQ(some->refused, "");

  fs::remove(root_ + "/.tevraignore");
  // A folder named .tevraignore is an error, not a refusal, so loading fails.
  fs::create_directory(root_ + "/.tevraignore");
  auto folder = LoadIgnoreFile(root_);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.status().message(),
            "read " + os::ShownPath(root_ + "/.tevraignore") + ": is a directory");
}

TEST_F(IgnoreTreeTest, LinkOutOfTheFolderCountsAsMissing) {
  TEVRA_SKIP_WITHOUT_SYMLINKS();
  std::ofstream(root_ + "-outside") << "*\n";
  fs::create_symlink(root_ + "-outside", root_ + "/.tevraignore");
  auto outside = LoadIgnoreFile(root_);
  // The outside file is removed before any assertion can return early.
  fs::remove(root_ + "-outside");
  ASSERT_TRUE(outside.ok());
  EXPECT_TRUE(outside->value.empty());
  EXPECT_EQ(outside->refused, "it links outside the folder");
}

}  // namespace
}  // namespace tevra::files
