#include <gtest/gtest.h>

#include <filesystem>

#include "cmd/commands.h"
#include "cmd/context_fixture.h"
#include "files/file_io.h"

namespace tevra::cmd {
namespace {

namespace fs = std::filesystem;
using LinkTest = testing::ContextTest;

TEST_F(LinkTest, LinkedWebsiteIsTrimmedContentOrEmpty) {
  EXPECT_EQ(linkedWebsite(Ctx()), "");
  work_.Write(".tevra", "  my site \r\n");
  EXPECT_EQ(linkedWebsite(Ctx()), "my site");
  fs::remove(work_.Join(".tevra"));
  // A folder named .tevra (the settings folder in the home folder) cannot
  // be read as a link.
  fs::create_directory(work_.Join(".tevra"));
  EXPECT_EQ(linkedWebsite(Ctx()), "");
}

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
      EXPECT_TRUE(!link.ok() && link.status().IsNotFound());
    } else {
      ASSERT_TRUE(link.ok());
      EXPECT_EQ(*link, c.link);
    }
  }
}

TEST_F(LinkTest, AnswerReadsNothingPastItsLine) {
  WriteSettings("api_token: t\n");
  SetInput("blog\nnext answer\n");
  ASSERT_TRUE(runLink(Ctx(), "").ok());
  EXPECT_EQ(UnreadInput(), "next answer\n");
}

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

}  // namespace
}  // namespace tevra::cmd
