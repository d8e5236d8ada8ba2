#include <gtest/gtest.h>

#include "cmd/commands.h"
#include "cmd/test_support.h"
#include "http/test_support.h"
#include "os/names.h"

namespace tevra::cmd {
namespace {

using http::testing::StandIn;

class LoginTest : public testing::ContextTest {
 protected:
  LoginTest()
      : standin_(json{{"POST /api/v1/auth/login",
                       {{"json", {{"token", "new-token"}, {"username", "ada"}}}}}}) {}

  // Settings that send the platform requests to the stand-in.
  std::string SettingsFor(const std::string& token) const {
    // The token is spliced in verbatim, so callers pass their own quoting. An argument of "\"\""
    // writes an empty quoted token, which asks no re-login question, while old-token counts as
    // logged in as old.
    return "api_token: " + token + "\nusername: old\napi_url: " + standin_.base() +
           "\ndefault_website_name: blog\n";
  }

  // Shared by every run within a test, and its request log only grows. That is why the yes/no loop
  // compares against a count taken before each run.
  StandIn standin_;
};

TEST_F(LoginTest, PipedAnswersLogInAndKeepTheOtherSettings) {
  WriteSettings(SettingsFor("\"\""));
  // Both answers lose their outer blanks while the password keeps its inner space, as the request
  // body below shows. The third line proves that login reads exactly two lines and leaves the rest
  // unread.
  SetInput(" ada@example.com \n  pass word \nnot read\n");

  Status s = runLogin(Ctx());
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(Output(), "Tevra Deploy CLI Login\n" + std::string(40, '=') +
                          "\nEmail: Password: \nAuthenticating...\n"
                          "\n✓ Login successful!\n  Token saved to " +
                          os::ShownPath(SettingsPath()) + "\n");
  EXPECT_EQ(UnreadInput(), "not read\n");

  std::vector<json> requests = standin_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(json::parse(requests[0]["body"].get<std::string>()),
            (json{{"email", "ada@example.com"}, {"password", "pass word"}}));
  config::Config saved = Settings();
  EXPECT_EQ(saved.APIToken, "new-token");
  EXPECT_EQ(saved.Username, "ada");
  EXPECT_EQ(saved.APIURL, standin_.base());
  EXPECT_EQ(saved.DefaultWebsiteName, "blog");
}

TEST_F(LoginTest, OnlyYesInOneLetterLogsInAgain) {
  struct Case {
    const char* answer;
    bool again;
  } cases[] = {{"n\n", false}, {"yes\n", false}, {"\n", false},
               {"", false},    {"y\n", true},    {" Y \n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    WriteSettings(SettingsFor("old-token"));
    out_.str("");
    SetInput(std::string(c.answer) + "ada@example.com\nsecret\n");
    size_t before = standin_.Requests().size();

    Status s = runLogin(Ctx());
    ASSERT_TRUE(s.ok()) << s.message();
    const std::string asked = "Tevra Deploy CLI Login\n" + std::string(40, '=') +
                              "\nYou are already logged in as: old\n"
                              "Do you want to login again? (y/N): ";
    // rfind from position 0 is a starts-with test. The next line then requires that a declined
    // answer prints nothing past the question.
    EXPECT_EQ(Output().rfind(asked, 0), 0u) << Output();
    EXPECT_EQ(Output() == asked, !c.again) << Output();
    EXPECT_EQ(standin_.Requests().size(), before + (c.again ? 1 : 0));
    EXPECT_EQ(Settings().APIToken, c.again ? "new-token" : "old-token");
  }
}

TEST_F(LoginTest, RefusedLoginSavesNothing) {
  StandIn refusing(json{{"POST /api/v1/auth/login",
                         {{"status", 401}, {"json", {{"error", "Invalid credentials"}}}}}});
  WriteSettings("api_url: " + refusing.base() + "\n");
  SetInput("ada@example.com\nwrong\n");

  Status s = runLogin(Ctx());
  EXPECT_TRUE(s.is_exit());
  EXPECT_EQ(s.exit_code(), 1);
  EXPECT_EQ(Output(), "Tevra Deploy CLI Login\n" + std::string(40, '=') +
                          "\nEmail: Password: \nAuthenticating...\n"
                          "\n✗ Login failed: Invalid credentials\n");
  EXPECT_EQ(Settings().APIToken, "");
  EXPECT_EQ(Settings().APIURL, refusing.base());
}

}  // namespace
}  // namespace tevra::cmd
