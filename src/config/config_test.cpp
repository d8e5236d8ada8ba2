#include "config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/yaml_scalar.h"

namespace tevra::config {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A fresh home folder for each test, with HOME pointing at it.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tevra-config-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    const char* old = std::getenv("HOME");
    old_home_ = old ? old : "";
    had_home_ = old != nullptr;
    setenv("HOME", home_.c_str(), 1);
    old_umask_ = umask(022);
  }
  void TearDown() override {
    umask(old_umask_);
    if (had_home_) {
      setenv("HOME", old_home_.c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    fs::remove_all(home_);
  }
  std::string Dir() const { return home_ + "/.tevra"; }
  std::string File() const { return home_ + "/.tevra/config"; }
  void WriteSettings(const std::string& text) {
    fs::create_directories(Dir());
    WriteFile(File(), text);
  }

  std::string home_;
  std::string old_home_;
  bool had_home_ = false;
  mode_t old_umask_ = 0;
};

TEST_F(ConfigTest, PathsFollowHome) {
  EXPECT_EQ(HomeDir(), home_);
  EXPECT_EQ(ConfigFilePath(), File());
  setenv("HOME", (home_ + "/").c_str(), 1);
  EXPECT_EQ(ConfigFilePath(), File());
}

TEST_F(ConfigTest, EmptyHomeFallsBackToPasswordDatabase) {
  setenv("HOME", "", 1);
  std::string home = HomeDir();
  EXPECT_FALSE(home.empty());
  EXPECT_NE(home, home_);
  unsetenv("HOME");
  EXPECT_EQ(HomeDir(), home);
}

TEST_F(ConfigTest, MissingFileLoadsEmptyAndFirstSaveCreatesFolderAndFile) {
  Config cfg{"x", "x", "x", "x"};
  ASSERT_TRUE(Load(&cfg).ok());
  EXPECT_EQ(cfg.APIToken, "");
  EXPECT_EQ(cfg.Username, "");
  EXPECT_EQ(cfg.APIURL, "");
  EXPECT_EQ(cfg.DefaultWebsiteName, "");

  cfg = Config{"tok123", "ada", "", "my-site"};
  ASSERT_TRUE(Save(cfg).ok());
  EXPECT_EQ(ModeOf(Dir()), 0700);
  EXPECT_EQ(ModeOf(File()), 0600);
  EXPECT_EQ(ReadFile(File()),
            "api_token: tok123\n"
            "username: ada\n"
            "api_url: \"\"\n"
            "default_website_name: my-site\n");
  Config back;
  ASSERT_TRUE(Load(&back).ok());
  EXPECT_EQ(back.APIToken, "tok123");
  EXPECT_EQ(back.Username, "ada");
  EXPECT_EQ(back.APIURL, "");
  EXPECT_EQ(back.DefaultWebsiteName, "my-site");
}

TEST_F(ConfigTest, SaveCreatesMissingParentsAndKeepsExistingModes) {
  std::string nested = home_ + "/a/b/.tevra/config";
  ASSERT_TRUE(SaveTo(nested, Config{"t", "", "", ""}).ok());
  EXPECT_EQ(ModeOf(home_ + "/a"), 0700);
  EXPECT_EQ(ModeOf(home_ + "/a/b/.tevra"), 0700);

  chmod(Dir().c_str(), 0755);  // no-op when missing
  fs::create_directories(Dir());
  chmod(Dir().c_str(), 0751);
  WriteFile(File(), "api_token: old\n");
  chmod(File().c_str(), 0640);
  ASSERT_TRUE(Save(Config{"new", "", "", ""}).ok());
  EXPECT_EQ(ModeOf(Dir()), 0751);
  EXPECT_EQ(ModeOf(File()), 0640);
  Config back;
  ASSERT_TRUE(Load(&back).ok());
  EXPECT_EQ(back.APIToken, "new");
  // Nothing but the settings file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir()), fs::directory_iterator()), 1);
}

TEST_F(ConfigTest, SaveKeepsTheOwnerOfAnExistingFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another user";
  WriteSettings("api_token: old\n");
  ASSERT_EQ(chown(File().c_str(), 65534, 65534), 0);
  ASSERT_TRUE(Save(Config{"new", "", "", ""}).ok());
  struct stat st;
  ASSERT_EQ(stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

TEST_F(ConfigTest, SaveThroughSymlinkReplacesTarget) {
  fs::create_directories(Dir());
  std::string real = home_ + "/dotfiles-config";
  WriteFile(real, "api_token: old\n");
  fs::create_symlink(real, File());
  ASSERT_TRUE(Save(Config{"new", "", "", ""}).ok());
  EXPECT_TRUE(fs::is_symlink(File()));
  EXPECT_EQ(ReadFile(real).substr(0, 15), "api_token: new\n");
}

TEST_F(ConfigTest, DecodingRules) {
  struct Case {
    const char* name;
    const char* text;
    Config want;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"only comments", "# nothing here\n", {}},
      {"token only", "api_token: abc\n", {"abc", "", "", ""}},
      {"unknown keys ignored",
       "foo: bar\napi_url: http://127.0.0.1:1/api/v1\n",
       {"", "", "http://127.0.0.1:1/api/v1", ""}},
      {"scalars taken as text",
       "api_token: 0x1F\nusername: yes\napi_url: 1e3\n",
       {"0x1F", "yes", "1e3", ""}},
      {"null is empty", "api_token: ~\nusername: null\napi_url:\n", {}},
      {"quoted values", "api_token: \"a: b\"\nusername: 'it''s'\n", {"a: b", "it's", "", ""}},
      {"null document", "~\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSettings(c.text);
    Config got{"stale", "stale", "stale", "stale"};
    Status s = Load(&got);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(got.APIToken, c.want.APIToken);
    EXPECT_EQ(got.Username, c.want.Username);
    EXPECT_EQ(got.APIURL, c.want.APIURL);
    EXPECT_EQ(got.DefaultWebsiteName, c.want.DefaultWebsiteName);
  }
}

TEST_F(ConfigTest, InvalidContentGivesParsingErrorAndEmptyRecord) {
  const char* cases[] = {
      "api_token: good\nusername: [unclosed\n",
      "api_token: good\n  bad indent: x\n",
      "api_token: good\nusername: [a, b]\n",
      "api_token: good\nusername:\n  nested: map\n",
      "api_token: good\napi_token: again\n",
      "just a string\n",
      "- a\n- b\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    WriteSettings(text);
    Config got{"stale", "stale", "stale", "stale"};
    Status s = Load(&got);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.message().rfind("error parsing config: ", 0), 0u) << s.message();
    ASSERT_NE(s.cause(), nullptr);
    EXPECT_EQ(got.APIToken, "");
    EXPECT_EQ(got.Username, "");
    EXPECT_EQ(got.APIURL, "");
    EXPECT_EQ(got.DefaultWebsiteName, "");
  }
}

TEST_F(ConfigTest, UnknownKeyDisappearsAtNextSave) {
  WriteSettings("api_token: abc\ncolour: blue\n");
  Config cfg;
  ASSERT_TRUE(Load(&cfg).ok());
  ASSERT_TRUE(Save(cfg).ok());
  EXPECT_EQ(ReadFile(File()),
            "api_token: abc\nusername: \"\"\napi_url: \"\"\ndefault_website_name: \"\"\n");
}

TEST_F(ConfigTest, ReadAndWriteFailuresAreWrapped) {
  // The settings file is a folder: reading fails, and so does replacing it.
  fs::create_directories(File());
  Config got{"stale", "", "", ""};
  Status s = Load(&got);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message().rfind("error loading config: ", 0), 0u) << s.message();
  EXPECT_EQ(got.APIToken, "");
  s = Save(Config{"t", "", "", ""});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message().rfind("error writing config: ", 0), 0u) << s.message();
  fs::remove_all(Dir());

  // .tevra is a plain file, as in a project folder with a link file.
  WriteFile(Dir(), "my-site");
  s = Save(Config{"t", "", "", ""});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message().rfind("error creating config dir: ", 0), 0u) << s.message();
  EXPECT_EQ(ReadFile(Dir()), "my-site");
}

TEST(GetAPIURLTest, DefaultOrOverrideUnchanged) {
  EXPECT_EQ(GetAPIURL(Config{}), kDefaultAPIURL);
  EXPECT_EQ(std::string(kDefaultAPIURL).rfind("https://", 0), 0u);
  EXPECT_TRUE(std::string(kDefaultAPIURL).ends_with("/api/v1"));
  Config c;
  c.APIURL = "http://127.0.0.1:9/api/v1/";
  EXPECT_EQ(GetAPIURL(c), "http://127.0.0.1:9/api/v1/");
}

// Values that a YAML 1.1 or 1.2 reader would take as something other than
// the same string when written plain.
TEST(YAMLScalarTest, QuotesWhatWouldNotReadBackAsTheSameString) {
  const char* quoted[] = {
      "",
      "~",
      "null",
      "Null",
      "NULL",
      "true",
      "True",
      "TRUE",
      "false",
      "FALSE",
      "yes",
      "Yes",
      "YES",
      "no",
      "NO",
      "on",
      "On",
      "OFF",
      "y",
      "Y",
      "n",
      "N",
      "0",
      "42",
      "-7",
      "+3",
      "0x1F",
      "0o17",
      "017",
      "0b101",
      "1_000",
      "1.5",
      ".5",
      "5.",
      "1e3",
      "1E-3",
      "-1.5e+10",
      "1:30",
      ".inf",
      "-.Inf",
      "+.INF",
      ".nan",
      ".NaN",
      "1.2.3",
      "2001-12-14",
      "2001-12-14t21:59:43.10-05:00",
      " lead",
      "trail ",
      "-dash",
      "- item",
      "?q",
      ":colon",
      ",comma",
      "[x",
      "]x",
      "{x",
      "}x",
      "#hash",
      "&anchor",
      "*alias",
      "!tag",
      "|pipe",
      ">fold",
      "'single",
      "\"double",
      "%pct",
      "@at",
      "`tick",
      "key: value",
      "ends with:",
      "note #comment",
      "tab\there",
      "line\nbreak",
      "cr\rhere",
      "nul\x00"
      "byte",
      "bell\x07",
      "del\x7f",
      "\xc2\x85next-line",
      "\xe2\x80\xa8ls",
      "\xef\xbb\xbf"
      "bom",
      "bad\xff"
      "utf8",
      "<<",
      "=",
  };
  for (const char* v : quoted) {
    std::string value = v;
    if (value == "nul") value = std::string("nul\0byte", 8);
    SCOPED_TRACE(value);
    EXPECT_TRUE(NeedsYAMLQuotes(value));
    EXPECT_EQ(QuoteYAMLScalar(value).front(), '"');
  }
  const char* plain[] = {
      "abc",        "hello world", "https://api.example.com/api/v1",
      "a:b",        "a#b",         "tok_123-XYZ",
      "my site",    "café",        "user@example.com",
      "1a",         "0x",          "v1.2",
      "yes please", "Truely",      "é",
  };
  for (const char* v : plain) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(NeedsYAMLQuotes(v));
    EXPECT_EQ(QuoteYAMLScalar(v), v);
  }
}

TEST_F(ConfigTest, EveryValueRoundTrips) {
  std::string values[] = {
      "",
      "true",
      "0x1F",
      ".inf",
      "~",
      " lead",
      "trail ",
      "a: b",
      "x #y",
      "-",
      "\"q\"",
      "back\\slash",
      "tab\there",
      "multi\nline\n",
      "cr\r",
      std::string("nul\0x", 5),
      "\x1b[0m",
      "\x7f",
      "\xc2\x85",
      "\xe2\x80\xa8",
      "\xe2\x80\xa9",
      "\xef\xbb\xbf"
      "bom",
      "caf\xc3\xa9",
      "😀 emoji",
      "'",
      "''",
      "@",
      "%",
      "`",
      "|",
      ">",
      "!",
      "&",
      "*",
      "{}",
      "[]",
      "#",
      "?",
      ":",
      ",",
      "https://api.example.com/api/v1",
      "plain words",
      "bad\xff"
      "utf8",
  };
  for (const std::string& v : values) {
    SCOPED_TRACE(v);
    Config cfg{v, v, v, v};
    ASSERT_TRUE(Save(cfg).ok());
    Config back;
    Status s = Load(&back);
    ASSERT_TRUE(s.ok()) << s.message() << "\n" << ReadFile(File());
    EXPECT_EQ(back.APIToken, v) << ReadFile(File());
    EXPECT_EQ(back.DefaultWebsiteName, v);
    // The text is also one flat mapping of four scalars for any YAML reader.
    YAML::Node node = YAML::Load(ReadFile(File()));
    ASSERT_TRUE(node.IsMap());
    EXPECT_EQ(node.size(), 4u);
    EXPECT_EQ(node["username"].as<std::string>(), v);
  }
}

}  // namespace
}  // namespace tevra::config
