/*
 * Tests for link, unlink and linkedWebsite, the readers and writers of the .tevra link file in the
 * work folder. They cover trimming and the empty result, the login check and name prompt in
 * runLink, and reading only one input line. They also check that a .tevra that is a folder is an
 * error. A .tevra that is a symlink out of the folder, or a FIFO, counts as missing for readers,
 * with one warning line, and runLink refuses to write through it. On POSIX, a symlink that stays
 * inside the folder is still read and written through.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

#include "cmd/commands.h"
#include "cmd/test_support.h"
#include "files/file_io.h"
#include "os/names.h"

namespace tevra::cmd {
namespace {

namespace fs = std::filesystem;
using LinkTest = testing::ContextTest;

// The linked name, or "" when there is no link file.
std::string Linked(const Context& ctx) {
  // Fails the current test on an error, and then returns "(error)" so the caller's comparison
  // fails too.
  Result<std::string> linked = linkedWebsite(ctx);
  EXPECT_TRUE(linked.ok()) << linked.status().message();
  return linked.ok() ? *linked : "(error)";
}

TEST_F(LinkTest, LinkedWebsiteIsTrimmedContentOrEmpty) {
  EXPECT_EQ(Linked(Ctx()), "");
  work_.Write(".tevra", "  my site \r\n");
  EXPECT_EQ(Linked(Ctx()), "my site");
  fs::remove(work_.Join(".tevra"));
  // A folder named .tevra (the settings folder in the home folder) cannot
  // be read as a link.
  fs::create_directory(work_.Join(".tevra"));
  // The error message has the form "read <shown path>: is a directory".
  EXPECT_EQ(linkedWebsite(Ctx()).status().message(),
            "read " + os::ShownPath(work_.Join(".tevra")) + ": is a directory");
}

// A login is checked before anything else: with no settings file, unreadable settings or no token,
// runLink exits 1 without prompting or writing. A TEVRA_TOKEN alone is enough to link. The
// answered name is trimmed, and a blank answer exits 1.
TEST_F(LinkTest, LinkWritesTheNameGivenOrAnswered) {
  struct Case {
    const char* label;
    const char* settings;     // nullptr: no settings file
    const char* environment;  // TEVRA_TOKEN
    const char* arg;
    const char* input;
    int exit_code;     // 0: success
    const char* link;  // the link file's content afterwards; nullptr: none
    const char* output;
  } cases[] = {
      {"no token", nullptr, "", "blog", "", 1, nullptr,
       "Error: Not logged in. Run 'tevra login' first.\n"},
      {"unreadable settings", "api_token: [", "", "blog", "", 1, nullptr,
       "Error: Not logged in. Run 'tevra login' first.\n"},
      {"token from the environment", nullptr, "env-token", "blog", "", 0, "blog",
       "✓ Linked current directory to 'blog'\n  Run 'tevra deploy' to deploy to this website.\n"},
      {"answered name is trimmed", "api_token: t\n", "", "", "  my blog \nrest", 0, "my blog",
       "Website name to link: ✓ Linked current directory to 'my blog'\n"
       "  Run 'tevra deploy' to deploy to this website.\n"},
      {"empty answer", "api_token: t\n", "", "", " \n", 1, nullptr,
       "Website name to link: Error: Website name cannot be empty\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the settings folder in home and any link file from the previous case, so each row
    // starts with neither.
    fs::remove_all(home_.Join(".tevra"));
    fs::remove(work_.Join(".tevra"));
    out_.str("");
    if (c.settings != nullptr) WriteSettings(c.settings);
    environment_token_ = c.environment;
    SetInput(c.input);

    Status s = runLink(Ctx(), c.arg);
    ExpectEndsWith(s, c.exit_code);
    EXPECT_EQ(Output(), c.output);
    Result<std::string> link = files::ReadWholeFile(work_.Join(".tevra"));
    if (c.link == nullptr) {
      // In the failing rows no link file was ever created, so the read must report it as not
      // found.
      EXPECT_TRUE(!link.ok() && link.status().IsNotFound());
    } else {
      ASSERT_TRUE(link.ok());
      EXPECT_EQ(*link, c.link);
    }
  }
}

// The name is read up to its newline only, leaving the rest of the input for later readers.
TEST_F(LinkTest, AnswerReadsNothingPastItsLine) {
  WriteSettings("api_token: t\n");
  SetInput("blog\nnext answer\n");
  ASSERT_TRUE(runLink(Ctx(), "").ok());
  EXPECT_EQ(UnreadInput(), "next answer\n");
}

// Three steps in one folder: with no link, unlink succeeds and says so; a link file is removed and
// its trimmed name is shown; a folder in its place makes unlink fail with an error, not an exit
// status.
TEST_F(LinkTest, UnlinkRemovesTheLinkOrSaysThereIsNone) {
  ASSERT_TRUE(runUnlink(Ctx()).ok());
  EXPECT_EQ(Output(), "No linked website found in this directory.\n");

  out_.str("");
  work_.Write(".tevra", " blog\n");
  ASSERT_TRUE(runUnlink(Ctx()).ok());
  EXPECT_EQ(Output(), "✓ Unlinked from 'blog'\n");
  EXPECT_FALSE(fs::exists(work_.Join(".tevra")));

  // A link that cannot be read is an error, not "no link".
  fs::create_directory(work_.Join(".tevra"));
  Status s = runUnlink(Ctx());
  EXPECT_FALSE(s.ok());
  EXPECT_FALSE(s.is_exit());
}

// A .tevra that leads out of the folder or is no file counts as missing
// for every reader, with one warning line; link does not write through it.
TEST_F(LinkTest, LinkFileThatBreaksTheRuleCountsAsMissing) {
#ifdef _WIN32
  GTEST_SKIP() << "links and FIFOs are POSIX things";
#else
  WriteSettings("api_token: t\n");
  home_.Write("outer-link", "outer-site");
  struct Case {
    const char* label;
    std::string target;  // where the .tevra link points; "" for a FIFO
    const char* warning;
  } cases[] = {
      {"link outside", home_.Join("outer-link"),
       "  Warning: Not reading .tevra: it links outside the folder\n"},
      {"link to /dev/zero", "/dev/zero",
       "  Warning: Not reading .tevra: it links outside the folder\n"},
      {"FIFO", "", "  Warning: Not reading .tevra: not a regular file\n"},
  };
  // Each case recreates .tevra as a symlink or FIFO, then runs the three operations against it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string link = work_.Join(".tevra");
    fs::remove(link);
    if (c.target.empty()) {
      ASSERT_EQ(mkfifo(link.c_str(), 0644), 0);
    } else {
      fs::create_symlink(c.target, link);
    }
    out_.str("");
    // The reader returns "" as if no link existed, and prints the warning once.
    EXPECT_EQ(Linked(Ctx()), "");
    EXPECT_EQ(Output(), c.warning);

    out_.str("");
    ASSERT_TRUE(runUnlink(Ctx()).ok());
    EXPECT_EQ(Output(), std::string(c.warning) + "No linked website found in this directory.\n");
    // symlink_status looks at .tevra itself, not at its target, so this shows unlink left the
    // refused entry in place.
    EXPECT_TRUE(fs::exists(fs::symlink_status(link)));

    out_.str("");
    Status s = runLink(Ctx(), "blog");
    EXPECT_FALSE(s.ok());
    // runLink's error is "open <shown path>: " followed by the same reason the readers warn with,
    // and nothing is printed.
    EXPECT_EQ(s.message(),
              "open " + os::ShownPath(link) + ": " +
                  (c.target.empty() ? "not a regular file" : "it links outside the folder"));
    EXPECT_EQ(Output(), "");
  }
  // No case wrote through the outside link, so its target keeps its content.
  EXPECT_EQ(*files::ReadWholeFile(home_.Join("outer-link")), "outer-site");

  // A link that stays inside the folder keeps working.
  fs::remove(work_.Join(".tevra"));
  work_.Write("site/name.txt", "inner-site\n");
  // A relative link to a file inside the work folder is followed both for reading and for writing.
  fs::create_symlink("site/name.txt", work_.Join(".tevra"));
  out_.str("");
  EXPECT_EQ(Linked(Ctx()), "inner-site");
  ASSERT_TRUE(runLink(Ctx(), "renamed").ok());
  // Linking writes the bare name with no newline into the file the link points to.
  EXPECT_EQ(*files::ReadWholeFile(work_.Join("site/name.txt")), "renamed");
#endif
}

}  // namespace
}  // namespace tevra::cmd
