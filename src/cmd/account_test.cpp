/*
 * Runs RequireLogin over combinations of a settings file and an environment token. It checks the
 * token and base URL the API receives, the record's own token, whether the file counted as loaded,
 * and the message printed when there is no token.
 */
#include "cmd/account.h"

#include <gtest/gtest.h>

#include "cmd/test_support.h"

namespace tevra::cmd {
namespace {

using RequireLoginTest = testing::ContextTest;

TEST_F(RequireLoginTest, TheEnvironmentTokenWinsOverTheSettingsFile) {
  struct Case {
    const char* settings;     // nullptr: no settings file
    const char* environment;  // TEVRA_TOKEN
    const char* token;        // nullptr: not logged in
    const char* file_token;   // the record's own api_token
    bool loaded;
    // Cases that give no base expect the default API URL.
    const char* base = config::kDefaultAPIURL;  // where the requests go
  } cases[] = {
      {nullptr, "", nullptr, "", true},
      {"api_token: \"\"\n", "", nullptr, "", true},
      {nullptr, "env", "env", "", true},
      {"api_token: file\n", "", "file", "file", true},
      {"api_token: file\n", "env", "env", "file", true},
      {"api_token: file\napi_url: http://h/api/v1\n", "env", "env", "file", true,
       "http://h/api/v1"},
      {"api_token: [\n", "", nullptr, "", false},
      {"api_token: [\n", "env", "env", "", false},
  };
  const std::string kNotLoggedIn = "Error: Not logged in. Run 'tevra login' first.\n";
  // In the rows, no file still counts as loaded, and an empty file token counts as not logged in.
  // The unparsable "api_token: [" file is not loaded, so only the environment token gets through,
  // and the record then holds no file token.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.settings ? c.settings : "(no file)") + " env=" + c.environment);
    // Each case starts without the settings directory, so files from earlier cases cannot be read.
    std::filesystem::remove_all(home_.Join(".tevra"));
    if (c.settings != nullptr) WriteSettings(c.settings);
    environment_token_ = c.environment;
    // The output is cleared so the not-logged-in message is checked case by case.
    out_.str("");

    std::optional<Account> account = RequireLogin(Ctx());
    if (c.token == nullptr) {
      EXPECT_FALSE(account.has_value());
      EXPECT_EQ(Output(), kNotLoggedIn);
      continue;
    }
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(account->api.token, c.token);
    EXPECT_EQ(account->api.base, c.base);
    EXPECT_EQ(&account->api.client, &client_) << "the context's client";
    // The record keeps the file's own token even when the environment token is the one used.
    EXPECT_EQ(account->settings.APIToken, c.file_token);
    EXPECT_EQ(account->settings_loaded, c.loaded);
  }
}

}  // namespace
}  // namespace tevra::cmd
