#include "cmd/deploy.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "cmd/commands.h"
#include "cmd/test_support.h"
#include "files/file_io.h"
#include "http/test_support.h"

namespace tevra::cmd {
namespace {

// The table shows the rule: ASCII letters and digits are lower-cased and kept, and so are '_' and
// '-'. Every other character, accented and CJK letters and bytes that are no valid UTF-8 included,
// joins a run that becomes one '-'. Runs and hyphens at either end are dropped. For example, "Café
// Été" lower-cases to "café été", and "é é" in the middle becomes one '-', giving "caf-t"; the
// last "é" is trimmed.
TEST(SlugifyTest, LowerCasesAndCollapsesRunsOfOtherCharacters) {
  struct Case {
    const char* name;
    const char* slug;
  } cases[] = {
      {"  My Cool Site! ", "my-cool-site"},
      {"a__b--c", "a__b--c"},
      {"Café Été", "caf-t"},
      {"***", ""},
      {"", ""},
      {"ÉCOLE", "cole"},
      {"Blog 2024", "blog-2024"},
      {"--x--", "x"},
      {"a - b", "a---b"},             // a hyphen is kept, each blank becomes one
      {"\u212A", "k"},                // KELVIN SIGN lower-cases to a plain k
      {"\u0130STANBUL", "istanbul"},  // dotted capital I lower-cases to a plain i
      {"\u00A0site\u3000", "site"},   // Unicode blanks are trimmed
      {"a\xff\xfe"
       "b",
       "a-b"},  // bytes that are no UTF-8 form one run
      {"日本 site", "site"},
  };
  // Streaming the input into the check labels a failing case with its name.
  for (const auto& c : cases) EXPECT_EQ(slugify(c.name), c.slug) << c.name;
}

using http::testing::HeaderOf;
using http::testing::StandIn;

// A project folder with one page, and settings that send the platform
// requests to a stand-in answering with `routes`.
class DeployTest : public testing::ContextTest {
 protected:
  explicit DeployTest(const json& routes = json::object()) : standin_(routes) {
    work_.Write("index.html", "<p>hi</p>");
  }
  // An empty default_name leaves the value blank after the key. Tests that want an explicit empty
  // string pass the two characters "" instead.
  std::string SettingsWith(const std::string& token, const std::string& default_name = "") {
    return "api_token: " + token + "\napi_url: " + standin_.base() +
           "\ndefault_website_name: " + default_name + "\n";
  }
  std::vector<std::string> RequestLines() const {
    std::vector<std::string> lines;
    for (const json& r : standin_.Requests()) {
      lines.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
    }
    return lines;
  }

  // Its log grows over the whole test, across table cases too.
  StandIn standin_;
};

// Precedence, traced by row: an argument beats the link file and the remembered name; a link file
// ("linked", trimmed) beats the settings; with neither, the remembered name is used. Only when all
// three are empty does the tool prompt. There, "  Typed Name " is trimmed and slugified to
// "typed-name", while a blank answer or end of input ends the run without a request.
TEST_F(DeployTest, NameComesFromArgumentLinkSettingsOrPrompt) {
  struct Case {
    const char* arg;
    const char* link;          // nullptr: no link file
    const char* default_name;  // remembered in the settings
    const char* input;
    const char* deployed;  // nullptr: the run ends without deploying
    const char* slug;      // what the website is looked up under
  } cases[] = {
      {"Site A", "linked", "remembered", "", "Site A", "site-a"},
      {"", " linked \n", "remembered", "", "linked", "linked"},
      {"", nullptr, "remembered", "", "remembered", "remembered"},
      {"", nullptr, "\"\"", "  Typed Name \nrest", "Typed Name", "typed-name"},
      {"", nullptr, "\"\"", " \n", nullptr, nullptr},
      {"", nullptr, "\"\"", "", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The link file from an earlier case would otherwise win over this case's settings.
    std::filesystem::remove(work_.Join(".tevra"));
    if (c.link != nullptr) work_.Write(".tevra", c.link);
    WriteSettings(SettingsWith("tok", c.default_name));
    SetInput(c.input);
    out_.str("");
    size_t before = standin_.Requests().size();

    Status s = runDeploy(Ctx(), {c.arg}, DeployOptions{.dry_run = true});
    // The prompt appears for every row that gets no name from the argument, link or settings.
    // These are exactly the rows that supply input or expect no deploy.
    const bool prompted = c.input[0] != '\0' || c.deployed == nullptr;
    const std::string prompt = prompted ? "Website name: " : "";
    if (c.deployed == nullptr) {
      EXPECT_TRUE(s.is_exit());
      EXPECT_EQ(Output(), prompt);
      EXPECT_EQ(standin_.Requests().size(), before);
      continue;
    }
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(Output(), prompt +
                            "Scanning directory for files...\nFound 1 file(s) to upload\n"
                            "Dry run: would create website: " +
                            c.deployed +
                            "\n  + index.html (9 bytes, text/html; charset=utf-8)\n"
                            "Dry run: 1 file(s), 9 bytes; nothing was changed.\n");
    // A dry run makes exactly one request, a GET of the website under its slug ("Site A" ->
    // "site-a"), and never writes anything.
    ASSERT_EQ(standin_.Requests().size(), before + 1);
    EXPECT_EQ(RequestLines().back(), std::string("GET /api/v1/websites/") + c.slug);
  }
}

class DeployUpdateTest : public DeployTest {
 protected:
  DeployUpdateTest()
      : DeployTest(json{{"GET /api/v1/websites/blog",
                         {{"json",
                           {{"name", "Blog"},
                            {"path", "blog-path"},
                            {"file_list", {"index.html", "gone.js"}}}}}}}) {}
};

// The .env with CMS_URL shows up in the plan as two "~" entries under cms_config, listed after the
// additions and removals.
TEST_F(DeployUpdateTest, DryRunShowsThePlanAndChangesNothing) {
  work_.Write(".env", "CMS_URL=https://cms.example\n");
  WriteSettings(SettingsWith("tok"));
  Status s = runDeploy(Ctx(), {"blog"}, DeployOptions{.dry_run = true});
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(Output(),
            "Scanning directory for files...\nFound 1 file(s) to upload\n"
            "Dry run: would update website: Blog\n"
            "  + index.html (9 bytes, text/html; charset=utf-8)\n"
            "  - gone.js\n"
            "  ~ cms_config/token\n"
            "  ~ cms_config/url\n"
            "Dry run: 1 file(s), 9 bytes; nothing was changed.\n");
  // Even with a full plan printed, only the lookup GET reaches the platform.
  EXPECT_EQ(RequestLines(), std::vector<std::string>{"GET /api/v1/websites/blog"});
}

class DeployCreateTest : public DeployTest {
 protected:
  // POST to the websites collection answers 201 with the new site's name and url.
  DeployCreateTest()
      : DeployTest(json{{"POST /api/v1/websites",
                         {{"status", 201}, {"json", {{"name", "New Site"}, {"url", "/new"}}}}}}) {}
};

// The bearer token follows the environment whenever it is set, even over a token in the settings
// file. The file's token is what gets saved back, and it is saved as empty when the file held "".
// The new website's name is remembered as the default either way.
TEST_F(DeployCreateTest, ACreatedSiteIsRememberedWithoutTheEnvironmentToken) {
  struct Case {
    const char* label;
    std::string token_in_file;
    const char* environment;
    const char* bearer;
  } cases[] = {
      {"token from the file", "file-token", "", "Bearer file-token"},
      {"token from the environment", "\"\"", "env-token", "Bearer env-token"},
      {"both", "file-token", "env-token", "Bearer env-token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteSettings(SettingsWith(c.token_in_file));
    // Ctx() passes this value to the run as the environment token.
    environment_token_ = c.environment;
    out_.str("");

    Status s = runDeploy(Ctx(), {"New Site"});
    ASSERT_TRUE(s.ok()) << s.message();
    // rfind(prefix, 0) == 0 is a starts-with test, so any lines after the create message do not
    // matter here.
    EXPECT_EQ(Output().rfind("Scanning directory for files...\nFound 1 file(s) to upload\n"
                             "Creating new website: New Site\n",
                             0),
              0u)
        << Output();
    // The fixture's output is a string stream, and the expected text has no progress line for it.
    EXPECT_EQ(Output().find("Uploading"), std::string::npos) << "no progress line off a terminal";
    std::vector<json> requests = standin_.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(RequestLines().back(), "POST /api/v1/websites");
    EXPECT_EQ(HeaderOf(requests.back(), "Authorization"), c.bearer);
    config::Config saved = Settings();
    EXPECT_EQ(saved.DefaultWebsiteName, "New Site");
    // The environment token never reaches the settings file; "" in the file comes back as an empty
    // string.
    EXPECT_EQ(saved.APIToken, c.token_in_file == "\"\"" ? "" : c.token_in_file);
  }
}

}  // namespace
}  // namespace tevra::cmd
