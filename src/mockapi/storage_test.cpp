#include "mockapi/server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "base/json_codec.h"
#include "base/test_support.h"
#include "mockapi/server_internal.h"
#include "mockapi/test_support.h"
#include "net/local_origin.h"
#include "os/names.h"

namespace tevra::mockapi {
namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;

using testing::MockServerTest;
using testing::ReadFile;
using testing::WriteFile;

// --- Storage -----------------------------------------------------------------

TEST_F(MockServerTest, StorageFileFormatAndRestart) {
  server_ = Server::New({}, MakeOptions());
  EXPECT_EQ(
      Route("POST", "/api/v1/websites/s/tables/b/data/k", R"({"value":{"z":1,"a":[true]}})").status,
      201);
  EXPECT_EQ(Route("POST", "/api/v1/websites/s/tables/a/data/k", R"({"value":"v"})").status, 201);
  server_->WaitForSaves();
  std::string text = ReadFile(storage());
  std::regex layout(
      "\\{\n"
      "  \"saved_at\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)\",\n"
      "  \"secrets\": \\{\\},\n"
      "  \"tables\": \\{\n"
      "    \"a\": \\{\n"
      "      \"k\": \"v\"\n"
      "    \\},\n"
      "    \"b\": \\{\n"
      "      \"k\": \\{\n"
      "        \"a\": \\[\n"
      "          true\n"
      "        \\],\n"
      "        \"z\": 1\n"
      "      \\}\n"
      "    \\}\n"
      "  \\}\n"
      "\\}");
  EXPECT_TRUE(std::regex_match(text, layout)) << text;
#ifndef _WIN32  // Windows files have an access list instead
  EXPECT_EQ(fs::status(storage()).permissions(), fs::perms(0600));
#endif
  server_.reset();

  server_ = Server::New({}, MakeOptions());
  EXPECT_THAT(Route("GET", "/api/v1/websites/x/tables/b/data/k").body,
              HasSubstr(R"("value":{"a":[true],"z":1})"));
}

TEST_F(MockServerTest, StoredSecretsAndModeSurviveASave) {
  WriteFile(
      storage(),
      R"({"saved_at":"old","secrets":{"s":"keep"},"tables":{"t":{"a":1},"gone":null},"extra":5})");
  fs::permissions(storage(), fs::perms(0644));
  server_ = Server::New({}, MakeOptions());
  EXPECT_EQ(Route("GET", "/api/v1/websites/x/tables/gone/data").body, R"({"keys":[]})");
  EXPECT_EQ(Route("DELETE", "/api/v1/websites/x/tables/t/data/a").status, 200);
  server_->WaitForSaves();
  auto doc = DecodeJSON(ReadFile(storage()));
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["secrets"], json({{"s", "keep"}}));
  EXPECT_EQ((*doc)["tables"], json({{"t", json::object()}, {"gone", nullptr}}));
  EXPECT_FALSE(doc->contains("extra"));
#ifndef _WIN32  // Windows files have an access list instead
  EXPECT_EQ(fs::status(storage()).permissions(), fs::perms(0644));
#endif
}

TEST_F(MockServerTest, UndecodableStorageIsKeptBesideBeforeTheFirstSave) {
  struct Case {
    const char* content;
  };
  for (const char* content : {"{not json", R"({"tables":[1]})", R"({"tables":{"t":5}})",
                              R"({"secrets":"x","tables":{"t":{"k":1}}})"}) {
    WriteFile(storage(), content);
    fs::remove(storage().string() + ".corrupt");
    server_ = Server::New({}, MakeOptions());
    EXPECT_EQ(Route("GET", "/api/v1/websites/x/tables/t/data").body, R"({"keys":[]})") << content;
    // Nothing is written before the first change.
    EXPECT_EQ(ReadFile(storage()), content);
    EXPECT_EQ(Route("POST", "/api/v1/websites/x/tables/n/data/k", "{}").status, 201);
    server_->WaitForSaves();
    EXPECT_EQ(ReadFile(storage().string() + ".corrupt"), content);
    EXPECT_TRUE(DecodeJSON(ReadFile(storage()))) << content;
    server_.reset();
  }
}

// The storage file's name is fixed and lies in a folder anyone may write to
// (a clone, a download): a link placed there must not make the preview read,
// copy or rewrite the file it points at.
TEST_F(MockServerTest, LinksAtTheStoragePathAreNeverFollowed) {
  TEVRA_SKIP_WITHOUT_SYMLINKS();
  const fs::path secret = dir_ / "secret.json";
  const std::string secret_text = R"({"tables":{"t":{"k":"from the target"}}})";
  const std::string post = "/api/v1/websites/x/tables/n/data/k";
  struct Case {
    std::string name;
    std::function<void()> plant;
    std::string link_target;  // what .corrupt must point at; empty: a copy of the storage file
    unsigned mode;            // of the storage file written
  };
  const Case cases[] = {
      {"storage links to a file", [&] { fs::create_symlink(secret, storage()); }, secret.string(),
       0600},
      {"storage links to nothing", [&] { fs::create_symlink(dir_ / "gone", storage()); },
       (dir_ / "gone").string(), 0600},
      {".corrupt links to a file",
       [&] {
         WriteFile(storage(), "{not json");
         fs::permissions(storage(), fs::perms(0640));
         fs::create_symlink(secret, storage().string() + ".corrupt");
       },
       "", 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(secret, secret_text);
    fs::permissions(secret, fs::perms(0644));
    c.plant();
    server_ = Server::New({}, MakeOptions());
    EXPECT_EQ(Route("GET", "/api/v1/websites/x/tables/t/data/k").status, 404);  // not read
    EXPECT_EQ(Route("POST", post, R"({"value":1})").status, 201);
    server_->WaitForSaves();
    server_.reset();

    EXPECT_EQ(ReadFile(secret), secret_text);
    EXPECT_EQ(fs::status(secret).permissions(), fs::perms(0644));
    fs::path aside = storage().string() + ".corrupt";
    if (c.link_target.empty()) {
      EXPECT_FALSE(fs::is_symlink(aside));
      EXPECT_EQ(ReadFile(aside), "{not json");
    } else {
      ASSERT_TRUE(fs::is_symlink(aside));
      EXPECT_EQ(fs::read_symlink(aside).string(), c.link_target);
    }
    fs::file_status st = fs::symlink_status(storage());
    EXPECT_EQ(st.type(), fs::file_type::regular);
    EXPECT_EQ(st.permissions(), fs::perms(c.mode));
    EXPECT_THAT(ReadFile(storage()), HasSubstr(R"("n": {)"));
    for (const fs::path& p : {storage(), aside, secret}) fs::remove(p);
  }
}

TEST_F(MockServerTest, FailedSaveIsRetriedThenReported) {
  const std::string post = "/api/v1/websites/x/tables/t/data/k";
  const std::string warning =
      "  Warning: could not save " + os::ShownPath(storage().string()) + ": ";
  auto warnings = [&] {
    std::string out = console_.str();
    size_t n = 0;
    for (size_t at = out.find(warning); at != std::string::npos; at = out.find(warning, at + 1)) {
      ++n;
    }
    return n;
  };
  // A folder where the file belongs: every try fails, the answer is still
  // given and the failure is reported once.
  fs::create_directory(storage());
  server_ = Server::New({}, MakeOptions());
  EXPECT_EQ(Route("POST", post, R"({"value":1})").status, 201);
  server_->WaitForSaves();
  EXPECT_THAT(console_.str(), HasSubstr(warning + "open " + os::ShownPath(storage().string()) +
                                        ": is a directory\n"));
  EXPECT_EQ(warnings(), 1u);
  fs::remove(storage());
  EXPECT_EQ(Route("POST", post, R"({"value":2})").status, 201);
  server_->WaitForSaves();
  EXPECT_THAT(ReadFile(storage()), HasSubstr(R"("k": 2)"));
  EXPECT_EQ(warnings(), 1u);
  server_.reset();

  // A failure that is gone by the next try loses nothing. The undecodable
  // storage file is kept aside first, which shows that the first try ran.
  fs::remove(storage());
  WriteFile(storage(), "{not json");
  Options o = MakeOptions();
  o.save_retry_pause = std::chrono::seconds(2);
  server_ = Server::New({}, o);
  fs::remove(storage());
  fs::create_directory(storage());
  EXPECT_EQ(Route("POST", post, R"({"value":3})").status, 201);
  fs::path aside = storage().string() + ".corrupt";
  for (int i = 0; i < 10000 && !fs::exists(aside); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(ReadFile(aside), "{not json");
  fs::remove(storage());
  server_->WaitForSaves();
  EXPECT_THAT(ReadFile(storage()), HasSubstr(R"("k": 3)"));
  EXPECT_EQ(warnings(), 1u);
}

TEST_F(MockServerTest, NoSaveWithoutChange) {
  server_ = Server::New({}, MakeOptions());
  EXPECT_EQ(Route("DELETE", "/api/v1/websites/x/tables/t/data/missing").status, 404);
  EXPECT_EQ(Route("POST", "/api/v1/websites/x/tables/t/data/k", "[]").status, 400);
  server_->WaitForSaves();
  EXPECT_FALSE(fs::exists(storage()));
}

TEST_F(MockServerTest, LastSaveHoldsTheNewestState) {
  server_ = Server::New({}, MakeOptions());
  for (int i = 0; i < 300; ++i) {
    Route("POST", "/api/v1/websites/x/tables/t/data/k" + std::to_string(i % 7),
          "{\"value\":" + std::to_string(i) + "}");
  }
  server_.reset();  // the destructor flushes the pending save
  auto doc = DecodeJSON(ReadFile(storage()));
  ASSERT_TRUE(doc);
  for (int k = 0; k < 7; ++k) {
    int last = 299 - ((299 - k) % 7);
    EXPECT_EQ((*doc)["tables"]["t"]["k" + std::to_string(k)], last);
  }
}

TEST_F(MockServerTest, SeedingFromEnv) {
  WriteFile(
      storage(),
      R"({"tables":{"plex_config":{"url":"old","token":"old","auth_type":"kept","note":"n"}}})");
  StartServer({{"PLEX_URL", "http://user:secret@plex.local:32400"},
               {"TMDB_URL", "https://api.example/3"},
               {"TMDB_TOKEN", "tok"},
               {"TMDB_AUTH_TYPE", "api_key"}});
  std::string out = console_.str();
  EXPECT_THAT(out,
              HasSubstr("  Seeded plex_config from .env (http://user:xxxxx@plex.local:32400)\n"));
  EXPECT_THAT(out, HasSubstr("  Seeded tmdb_config from .env (https://api.example/3)\n"));
  EXPECT_THAT(out, Not(HasSubstr("secret")));
  auto plex = Route("GET", "/api/v1/websites/x/tables/plex_config/data/token");
  EXPECT_THAT(plex.body, HasSubstr(R"("value":"public")"));
  EXPECT_THAT(Route("GET", "/api/v1/websites/x/tables/plex_config/data/url").body,
              HasSubstr(R"("value":"http://user:secret@plex.local:32400")"));
  EXPECT_THAT(Route("GET", "/api/v1/websites/x/tables/plex_config/data/auth_type").body,
              HasSubstr(R"("value":"kept")"));
  EXPECT_EQ(Route("GET", "/api/v1/websites/x/tables/plex_config/data/note").status, 200);
  EXPECT_THAT(Route("GET", "/api/v1/websites/x/tables/tmdb_config/data/auth_type").body,
              HasSubstr(R"("value":"api_key")"));
}

}  // namespace
}  // namespace tevra::mockapi
