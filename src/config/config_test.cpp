/*
 * Tests the per-user settings module: the home lookup and the path built from it, how Load decodes
 * and wraps errors, how Save creates folders and files and keeps modes, owners and links, and that
 * every value round-trips through EncodeConfig. Each ConfigTest points the home variable at a
 * fresh temporary folder and sets a fixed umask; TearDown restores both. Where YAML handling
 * matters, the results are checked against a Python oracle built on libyaml. The oracle runs once
 * per test through popen, with each case written to its own file, and its checks are skipped on
 * Windows.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "base/test_support.h"
#include "config/yaml_scalar.h"

namespace tevra::config {
namespace {

namespace fs = std::filesystem;

// Binary mode returns CR, NUL and BOM bytes exactly as stored, so the tests compare Save's raw
// output.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Binary mode and truncation make the file hold exactly `text`, including CR, NUL and BOM bytes
// that some decoding cases depend on.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Asks settings_oracle.py, which reads YAML with PyYAML's libyaml composer,
// for its verdict on each text: {"error": ...}, {"invalid": ...} or
// {"values": [four strings]}. The texts are written to files under `dir`.
std::vector<nlohmann::json> AskOracle(const std::string& dir,
                                      const std::vector<std::string>& texts) {
#ifdef _WIN32
  (void)dir;
  (void)texts;
  return {};
#else
  // TEVRA_SOURCE_DIR is joined by string-literal concatenation, so it must be a quoted macro
  // defined at build time. Each case file is passed as a single-quoted argument in case order, so
  // verdict i answers texts[i].
  std::string command = "python3 '" TEVRA_SOURCE_DIR "/tests/oracles/settings_oracle.py'";
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string path = dir + "/oracle-case-" + std::to_string(i);
    WriteFile(path, texts[i]);
    command += " '" + path + "'";
  }
  // Only the oracle's standard output is captured; whatever it writes to standard error goes to
  // the test log.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return {};
  }
  std::string output;
  char buf[4096];
  // Reads until fread returns 0, at the end of output or on an error.
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
  // A nonzero wait status, for example from a missing python3 or yaml module, fails the test and
  // returns no verdicts, so the callers' size assertions stop there too.
  int status = pclose(pipe);
  if (status != 0) {
    ADD_FAILURE() << "the oracle failed (python3 with the yaml module built on libyaml is "
                     "needed): status "
                  << status;
    return {};
  }
  // The output must be one JSON array with one verdict per file; malformed output makes parse
  // throw, and gtest reports that as a failure.
  std::vector<nlohmann::json> verdicts = nlohmann::json::parse(output);
  EXPECT_EQ(verdicts.size(), texts.size()) << output;
  return verdicts;
#endif
}

// Field order matches the oracle's four-string list, so the two vectors compare directly.
std::vector<std::string> Values(const Config& c) {
  return {c.APIToken, c.Username, c.APIURL, c.DefaultWebsiteName};
}

#ifndef _WIN32
// Keeps only the permission and special bits (07777) and drops the file-type bits, so a folder
// compares equal to 0700.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}
#endif

// The variable that names the home folder: HOME, and on Windows the
// profile folder's USERPROFILE.
#ifdef _WIN32
constexpr const char* kHomeVariable = "USERPROFILE";
#else
constexpr const char* kHomeVariable = "HOME";
#endif
void SetVariable(const char* name, const std::string& value) {
  testing::SetEnvironment(name, value);
}
void UnsetVariable(const char* name) { testing::UnsetEnvironment(name); }

// A fresh home folder for each test, with HOME pointing at it.
class ConfigTest : public ::testing::Test {
 protected:
  // Both the value and whether the variable existed are saved, so TearDown can unset it instead of
  // leaving it empty, which HomeDir treats like unset. The fixed umask keeps the modes of files
  // the tests create independent of the runner.
  void SetUp() override {
    home_ = tmp_.path();
    const char* old = std::getenv(kHomeVariable);
    old_home_ = old ? old : "";
    had_home_ = old != nullptr;
    SetVariable(kHomeVariable, home_);
#ifndef _WIN32
    old_umask_ = umask(022);
#endif
  }
  // Undoes SetUp in reverse order: first the umask, then the home variable, restored or removed as
  // it was found.
  void TearDown() override {
#ifndef _WIN32
    umask(old_umask_);
#endif
    if (had_home_) {
      SetVariable(kHomeVariable, old_home_);
    } else {
      UnsetVariable(kHomeVariable);
    }
  }
  // Declared before home_, which copies its path in SetUp; the folder is removed when the fixture
  // is destroyed.
  tevra::testing::TempDir tmp_;
  std::string Dir() const { return home_ + "/.tevra"; }
  std::string File() const { return home_ + "/.tevra/config"; }
  // Writes the text directly instead of going through Save, so the tests can plant content Save
  // would never produce; the folder gets default modes.
  void WriteSettings(const std::string& text) {
    fs::create_directories(Dir());
    WriteFile(File(), text);
  }

  std::string home_;
  std::string old_home_;
  bool had_home_ = false;
#ifndef _WIN32
  mode_t old_umask_ = 0;
#endif
};

// A trailing slash on the home must not double the separator (JoinPath appends without one), and
// "." yields a relative path with no "./" prefix.
TEST_F(ConfigTest, PathsFollowHome) {
  EXPECT_EQ(HomeDir(), home_);
  EXPECT_EQ(ConfigFilePath(HomeDir()), File());
  EXPECT_EQ(ConfigFilePath(home_ + "/"), File());
  EXPECT_EQ(ConfigFilePath("."), ".tevra/config");
}

// An empty variable and an unset one must both fall back to the password database and give the
// same folder, which is not the temporary home.
TEST_F(ConfigTest, EmptyHomeFallsBackToPasswordDatabase) {
  SetVariable(kHomeVariable, "");
  std::string home = HomeDir();
  EXPECT_FALSE(home.empty());
  EXPECT_NE(home, home_);
  UnsetVariable(kHomeVariable);
  EXPECT_EQ(HomeDir(), home);
}

// A missing file is not an error. The first Save must create both the folder and the file with
// owner-only modes. The empty APIURL is written as a quoted "", while the other values are written
// plain.
TEST_F(ConfigTest, MissingFileLoadsEmptyAndFirstSaveCreatesFolderAndFile) {
  Result<Config> missing = Load(File());
  ASSERT_TRUE(missing.ok());
  Config cfg = *missing;
  EXPECT_EQ(cfg.APIToken, "");
  EXPECT_EQ(cfg.Username, "");
  EXPECT_EQ(cfg.APIURL, "");
  EXPECT_EQ(cfg.DefaultWebsiteName, "");

  // Aggregate order is APIToken, Username, APIURL, DefaultWebsiteName.
  cfg = Config{"tok123", "ada", "", "my-site"};
  ASSERT_TRUE(Save(File(), cfg).ok());
#ifndef _WIN32  // Windows: the profile folder's access list guards them
  EXPECT_EQ(ModeOf(Dir()), 0700);
  EXPECT_EQ(ModeOf(File()), 0600);
#endif
  EXPECT_EQ(ReadFile(File()),
            "api_token: tok123\n"
            "username: ada\n"
            "api_url: \"\"\n"
            "default_website_name: my-site\n");
  Result<Config> back = Load(File());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->APIToken, "tok123");
  EXPECT_EQ(back->Username, "ada");
  EXPECT_EQ(back->APIURL, "");
  EXPECT_EQ(back->DefaultWebsiteName, "my-site");
}

// MakeDirs recurses, so the intermediate folders a and a/b get 0700 as well. Afterwards a folder
// set to 0751 and a file set to 0640 must keep their modes across a replace.
TEST_F(ConfigTest, SaveCreatesMissingParentsAndKeepsExistingModes) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX file modes";
#else
  std::string nested = home_ + "/a/b/.tevra/config";
  ASSERT_TRUE(Save(nested, Config{"t", "", "", ""}).ok());
  EXPECT_EQ(ModeOf(home_ + "/a"), 0700);
  EXPECT_EQ(ModeOf(home_ + "/a/b/.tevra"), 0700);

  // chmod fails harmlessly here when .tevra does not yet exist, so the folder's mode is set again
  // after creation.
  chmod(Dir().c_str(), 0755);  // no-op when missing
  fs::create_directories(Dir());
  chmod(Dir().c_str(), 0751);
  WriteFile(File(), "api_token: old\n");
  chmod(File().c_str(), 0640);
  ASSERT_TRUE(Save(File(), Config{"new", "", "", ""}).ok());
  EXPECT_EQ(ModeOf(Dir()), 0751);
  EXPECT_EQ(ModeOf(File()), 0640);
  // The entry count that follows shows that the temporary file used by ReplaceFile was renamed
  // away and not left beside the settings file.
  Result<Config> back = Load(File());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->APIToken, "new");
  // Nothing but the settings file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir()), fs::directory_iterator()), 1);
#endif
}

// Only root can hand a file to another uid, so the test is skipped otherwise. keep_owner must give
// the replacement file the old uid and gid.
TEST_F(ConfigTest, SaveKeepsTheOwnerOfAnExistingFile) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX file owners";
#else
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another user";
  WriteSettings("api_token: old\n");
  ASSERT_EQ(chown(File().c_str(), 65534, 65534), 0);
  ASSERT_TRUE(Save(File(), Config{"new", "", "", ""}).ok());
  struct stat st;
  ASSERT_EQ(stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
#endif
}

// Saving through a symlink must keep the link a link and put the new text into its target. The
// first 15 bytes are exactly the line "api_token: new\n".
TEST_F(ConfigTest, SaveThroughSymlinkReplacesTarget) {
  TEVRA_SKIP_WITHOUT_SYMLINKS();
  fs::create_directories(Dir());
  std::string real = home_ + "/dotfiles-config";
  WriteFile(real, "api_token: old\n");
  fs::create_symlink(real, File());
  ASSERT_TRUE(Save(File(), Config{"new", "", "", ""}).ok());
  EXPECT_TRUE(fs::is_symlink(File()));
  EXPECT_EQ(ReadFile(real).substr(0, 15), "api_token: new\n");
}

// Each want lists the four values in field order; unlisted fields are empty.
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
    // Every case overwrites the same file, and ofstream truncation ensures no text carries over
    // from the case before.
    WriteSettings(c.text);
    Result<Config> got = Load(File());
    ASSERT_TRUE(got.ok()) << got.status().message();
    EXPECT_EQ(got->APIToken, c.want.APIToken);
    EXPECT_EQ(got->Username, c.want.Username);
    EXPECT_EQ(got->APIURL, c.want.APIURL);
    EXPECT_EQ(got->DefaultWebsiteName, c.want.DefaultWebsiteName);
  }
}

// Every text must fail with the "error parsing config: " prefix and keep the decoder's status as
// the cause. The cases cover unparsable YAML, a list or mapping as a value, a key given twice
// (caught by Decode's seen set), and a scalar or list at the top.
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
    Result<Config> got = Load(File());
    ASSERT_FALSE(got.ok());
    const Status& s = got.status();
    EXPECT_EQ(s.message().rfind("error parsing config: ", 0), 0u) << s.message();
    ASSERT_NE(s.cause(), nullptr);
  }
}

// Unused on Windows, where the oracle test is compiled out. Writes the little-endian byte order
// mark, then each ASCII byte followed by a zero byte, so "ab" becomes six bytes.
[[maybe_unused]] std::string UTF16LEWithBOM(std::string_view ascii) {
  std::string out = "\xff\xfe";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// Load against libyaml's own judgement, through PyYAML's composer (the first
// document only): a file it cannot compose fails to load, and a file it can
// loads as the texts of the scalars it composes. Contents it composes but the
// record cannot hold (a list or mapping in the wrong place) fail as well. A
// key given twice is accepted by the composer but not by us; such rows are
// marked.
TEST_F(ConfigTest, LoadAgreesWithLibyamlComposer) {
#ifdef _WIN32
  GTEST_SKIP() << "the oracle runs python3 on the build machine";
#else
  // duplicate_key marks rows the composer accepts but Load rejects, because Decode refuses any key
  // seen twice.
  struct Case {
    const char* name;
    std::string text;
    bool duplicate_key = false;
  };
  // The "deepest nesting" row uses 63 brackets, which together with the root mapping is exactly
  // the 64-level limit, so it must load.
  const Case cases[] = {
      // Unfinished quotes and bad directives.
      {"unclosed double quote at the end", "api_token: tok\nusername: \"open"},
      {"unclosed double quote before a line break", "api_token: tok\nusername: \"open\n"},
      {"unclosed single quote at the end", "api_token: tok\nusername: 'open"},
      {"unclosed quote spanning lines", "username: \"open\napi_token: tok\n"},
      {"YAML 1.3 directive", "%YAML 1.3\n---\napi_token: tok\n"},
      {"stray percent line", "%\napi_token: tok\n"},
      {"YAML 1.2 directive", "%YAML 1.2\n---\napi_token: tok\n"},
      {"YAML 1.1 directive", "%YAML 1.1\n---\napi_token: tok\n"},
      {"directive without document start", "%YAML 1.1\napi_token: tok\n"},
      {"unknown directive", "%COLOUR blue\n---\napi_token: tok\n"},
      {"tag directive", "%TAG !e! tag:example.com,2000:\n---\napi_token: !e!x tok\n"},
      // Streams of several documents: only the first counts.
      {"second document not read", "api_token: first\n---\napi_token: second\n"},
      {"broken second document not read", "api_token: first\n---\nusername: \"open"},
      {"garbage after document end", "api_token: first\n...\n[\n"},
      {"explicit document markers", "---\napi_token: tok\n...\n"},
      {"document start only", "---\n"},
      {"empty first document", "---\n---\napi_token: second\n"},
      {"second node at the top", "api_token: tok\n[x]\n"},
      // What loaded before.
      {"empty file", ""},
      {"only comments", "# nothing here\n"},
      {"token only", "api_token: abc\n"},
      {"unknown keys", "foo: bar\napi_url: http://127.0.0.1:1/api/v1\n"},
      {"scalars taken as text", "api_token: 0x1F\nusername: yes\napi_url: 1e3\n"},
      {"null words", "api_token: ~\nusername: null\napi_url:\ndefault_website_name: NULL\n"},
      {"quoted values", "api_token: \"a: b\"\nusername: 'it''s'\n"},
      {"null document", "~\n"},
      // What failed before.
      {"unclosed flow sequence", "api_token: good\nusername: [unclosed\n"},
      {"bad indentation", "api_token: good\n  bad indent: x\n"},
      {"list as value", "api_token: good\nusername: [a, b]\n"},
      {"mapping as value", "api_token: good\nusername:\n  nested: map\n"},
      {"scalar at the top", "just a string\n"},
      {"list at the top", "- a\n- b\n"},
      // Scalars in their forms.
      {"tags do not change the text",
       "api_token: !!int 012\nusername: !!binary aGk=\napi_url: !custom x\n"},
      {"null by tag, text by tag", "api_token: !!str ~\nusername: !!null\napi_url: !!null x\n"},
      {"non-specific tag", "api_token: ! ~\nusername: ! \"~\"\n"},
      {"quoted null words", "api_token: \"~\"\nusername: ''\napi_url: 'null'\n"},
      {"block scalars",
       "api_token: |\n  two\n  lines\nusername: >-\n  folded\n  text\napi_url: |+\n  kept\n\n"},
      {"multi-line plain", "api_token: one\n  two\n\n  three\n"},
      {"escapes", "api_token: \"tab\\there \\u00e9 \\x41 \\0 \\N \\L\"\n"},
      {"unknown escape", "api_token: \"\\q\"\n"},
      {"surrogate escape", "api_token: \"\\ud800\"\n"},
      {"hashes", "api_token: a#b # comment\nusername: \"x # y\"\napi_url: '#'\n"},
      {"colon without a blank", "api_url: http://127.0.0.1:1/api/v1\nusername: a:b\n"},
      {"mapping inside a plain value", "api_token: tok\n username: x\n"},
      {"key without value indicator", "api_token tok\n"},
      {"empty value at end of file", "api_token:"},
      {"empty quoted document", "''\n"},
      {"plain value with trailing blanks", "api_token: tok   \n"},
      // Aliases and anchors.
      {"alias to a scalar", "api_token: &t tok\nusername: *t\n"},
      {"alias to a list", "extra: &l [1]\napi_token: *l\n"},
      {"alias as a key", "extra: &k username\n*k : ada\n"},
      {"undefined alias", "api_token: *nope\n"},
      {"alias before its anchor", "api_token: *t\nusername: &t x\n"},
      {"anchor defined twice", "api_token: &a x\nusername: &a y\n"},
      {"anchor defined twice deep inside", "extra: [&a x, {k: &a y}]\napi_token: tok\n"},
      {"alias to the root", "&r\napi_token: tok\nusername: *r\n"},
      // Layout and encoding.
      {"tab as indentation", "api_token: tok\n\tusername: x\n"},
      {"flow mapping at the top", "{api_token: tok, username: ada}\n"},
      {"unclosed flow mapping", "{api_token: tok\n"},
      {"quoted and complex keys", "\"api_token\": tok\n? username\n: ada\n? [a, b]\n: ignored\n"},
      {"unknown key with nested content", "extra:\n  deep: [1, {a: b}]\napi_token: tok\n"},
      {"deepest nesting under an unknown key",
       "extra: " + std::string(63, '[') + std::string(63, ']') + "\napi_token: tok\n"},
      {"byte order mark and CRLF",
       "\xef\xbb\xbf"
       "api_token: tok\r\nusername: ada\r\n"},
      {"UTF-16 with byte order mark", UTF16LEWithBOM("api_token: tok\nusername: ada\n")},
      {"invalid UTF-8", "api_token: \xff\n"},
      {"invalid UTF-8 in a comment", "api_token: tok # \xc3\n"},
      {"control character",
       "api_token: a\x01"
       "b\n"},
      {"NUL byte", std::string("api_token: a\0b\n", 15)},
      {"non-ASCII text", "username: Ada Lovelace \xc3\xa9\xe2\x9c\x93\n"},
      // The composer accepts these; a key given twice is an error for us.
      {"same key twice", "api_token: good\napi_token: again\n", true},
      {"same key quoted and plain", "api_token: a\n\"api_token\": b\n", true},
      {"unknown key twice", "colour: red\ncolour: blue\n", true},
  };
  // All texts go to the oracle in a single python3 run; verdicts come back in the same order.
  std::vector<std::string> texts;
  for (const Case& c : cases) texts.push_back(c.text);
  std::vector<nlohmann::json> verdicts = AskOracle(home_, texts);
  ASSERT_EQ(verdicts.size(), texts.size());

  for (size_t i = 0; i < texts.size(); ++i) {
    const Case& c = cases[i];
    const nlohmann::json& verdict = verdicts[i];
    SCOPED_TRACE(std::string(c.name) + "; oracle: " + verdict.dump());
    WriteSettings(c.text);
    Result<Config> got = Load(File());
    const Status& s = got.status();
    // Agreement means this: where the composer yields values, Load must succeed with the same four
    // strings. Any other verdict, "error" or "invalid", must become a parsing error.
    if (verdict.contains("values") && !c.duplicate_key) {
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(Values(*got), verdict["values"].get<std::vector<std::string>>());
      continue;
    }
    // A marked row the oracle itself rejects no longer tests the difference, so the mark is
    // reported as stale.
    if (c.duplicate_key) {
      EXPECT_TRUE(verdict.contains("values")) << "the composer rejects it too: unmark the row";
    }
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.message().rfind("error parsing config: ", 0), 0u) << s.message();
    ASSERT_NE(s.cause(), nullptr);
  }
#endif
}

// Load keeps only the four fields, so the next Save writes all four, with empty ones as "", and
// colour is gone.
TEST_F(ConfigTest, UnknownKeyDisappearsAtNextSave) {
  WriteSettings("api_token: abc\ncolour: blue\n");
  Result<Config> cfg = Load(File());
  ASSERT_TRUE(cfg.ok());
  ASSERT_TRUE(Save(File(), *cfg).ok());
  EXPECT_EQ(ReadFile(File()),
            "api_token: abc\nusername: \"\"\napi_url: \"\"\ndefault_website_name: \"\"\n");
}

// A folder at the file path makes Load fail with a load error and makes ReplaceFile fail with a
// write error.
TEST_F(ConfigTest, ReadAndWriteFailuresAreWrapped) {
  // The settings file is a folder: reading fails, and so does replacing it.
  fs::create_directories(File());
  Status s = Load(File()).status();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message().rfind("error loading config: ", 0), 0u) << s.message();
  s = Save(File(), Config{"t", "", "", ""});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message().rfind("error writing config: ", 0), 0u) << s.message();
  fs::remove_all(Dir());

  // .tevra is a plain file, as in a project folder with a link file.
  WriteFile(Dir(), "my-site");
  // MakeDirs finds .tevra but not a folder and reports ENOTDIR. Because that happens before
  // anything is written, the plain file keeps its content.
  s = Save(File(), Config{"t", "", "", ""});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message().rfind("error creating config dir: ", 0), 0u) << s.message();
  EXPECT_EQ(ReadFile(Dir()), "my-site");
}

// A settings file that is no file, or too large, is refused as an
// unreadable one is: a load error and an empty record, without waiting on a
// FIFO or reading a device without end.
TEST_F(ConfigTest, OnlyRegularFilesUpToTheCapAreRead) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs, links and /dev/zero are POSIX things";
#else
  // make builds the obstacle at the settings path; error is the suffix expected after the path in
  // the message.
  struct Case {
    const char* label;
    void (*make)(const std::string& file);
    const char* error;  // after "error loading config: read <file>"
  } cases[] = {
      {"FIFO", [](const std::string& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); },
       ": not a regular file"},
      {"link to /dev/zero", [](const std::string& file) { fs::create_symlink("/dev/zero", file); },
       ": not a regular file"},
      {"over 1 MiB",
       [](const std::string& file) {
         // The comment alone is 1 << 20 = 1048576 bytes, so the file is over the cap.
         WriteFile(file, "api_token: tok\n# " + std::string(1 << 20, 'x') + "\n");
       },
       ": larger than 1 MiB"},
      {"folder", [](const std::string& file) { fs::create_directory(file); }, ": is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(Dir());
    fs::create_directories(Dir());
    c.make(File());
    EXPECT_EQ(Load(File()).status().message(), "error loading config: read " + File() + c.error);
  }

  // A link to a regular file elsewhere is read, and so is a file of exactly 1 MiB.
  fs::remove_all(Dir());
  fs::create_directories(Dir());
  // The prefix is 16 bytes and the final newline is 1, so the padding brings the file to exactly
  // 1048576 bytes. The cap is inclusive, and the link to a regular file is followed.
  std::string text = "api_token: tok\n#";
  text += std::string((1 << 20) - text.size() - 1, 'x') + "\n";
  WriteFile(home_ + "/kept-config", text);
  fs::create_symlink(home_ + "/kept-config", File());
  Result<Config> got = Load(File());
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->APIToken, "tok");
#endif
}

// The root mapping counts as level 1, so 63 brackets under extra reach 64 levels and load. With
// 64, the error points at column 71: "extra: " is 7 columns, plus 64 brackets.
TEST_F(ConfigTest, NestingDeeperThan64LevelsIsAParsingError) {
  // The root mapping is the first level, so a value may nest 63 more.
  auto flow = [](int levels) {
    return "api_token: tok\nextra: " + std::string(levels, '[') + std::string(levels, ']') + "\n";
  };
  // A missing file must load as empty before any nesting case is written.
  ASSERT_TRUE(Load(File()).ok());
  WriteSettings(flow(63));
  Result<Config> got = Load(File());
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->APIToken, "tok");

  WriteSettings(flow(64));
  EXPECT_EQ(Load(File()).status().message(),
            "error parsing config: line 2, column 71: collections nested deeper than 64 levels");

  // Block collections count the same, and a top-level list too.
  std::string block = "extra:\n";
  for (int i = 1; i <= 64; ++i) block += std::string(i, ' ') + "k" + std::to_string(i) + ":\n";
  WriteSettings(block);
  EXPECT_EQ(Load(File()).status().message().rfind("error parsing config: line 65, column ", 0), 0u);

  // Without the limit this one took libyaml tens of seconds.
  WriteSettings(std::string(100000, '['));
  // A top-level list counts as level 1 too, so the 65th bracket, at column 65, is the first
  // refused.
  EXPECT_EQ(Load(File()).status().message(),
            "error parsing config: line 1, column 65: collections nested deeper than 64 levels");
}

// The default is checked only for its https scheme and /api/v1 suffix. An override comes back
// unchanged, trailing slash included.
TEST(GetAPIURLTest, DefaultOrOverrideUnchanged) {
  EXPECT_EQ(GetAPIURL(Config{}), kDefaultAPIURL);
  EXPECT_EQ(std::string(kDefaultAPIURL).rfind("https://", 0), 0u);
  EXPECT_TRUE(std::string(kDefaultAPIURL).ends_with("/api/v1"));
  Config c;
  c.APIURL = "http://127.0.0.1:9/api/v1/";
  EXPECT_EQ(GetAPIURL(c), "http://127.0.0.1:9/api/v1/");
}

// Each value goes into all four fields at once. Save must accept it and Load must return it
// unchanged. The values cover YAML indicators, null and boolean words, edge blanks, control and
// line-separator characters, NUL, a byte order mark, noncharacters and a long value.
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
      "\xef\xbf\xbe nonchar",
      "\xee\x80\x80 private use",
      "\t",
      std::string(3000, 'x'),
  };
  std::vector<std::string> saved;
  for (const std::string& v : values) {
    SCOPED_TRACE(v);
    Config cfg{v, v, v, v};
    ASSERT_TRUE(Save(File(), cfg).ok());
    // Each written file is kept so that the oracle can check all of them in one run after the
    // loop.
    saved.push_back(ReadFile(File()));
    Result<Config> back = Load(File());
    ASSERT_TRUE(back.ok()) << back.status().message() << "\n" << saved.back();
    EXPECT_EQ(Values(*back), Values(cfg)) << saved.back();
  }
  // Another libyaml-based reader sees the same four strings.
#ifdef _WIN32
  GTEST_SKIP() << "the round trip passed; the oracle runs python3 on the build machine only";
#endif
  // On Windows the test ends at GTEST_SKIP above, before the oracle is asked.
  std::vector<nlohmann::json> verdicts = AskOracle(home_, saved);
  ASSERT_EQ(verdicts.size(), saved.size());
  for (size_t i = 0; i < saved.size(); ++i) {
    SCOPED_TRACE(saved[i]);
    // Every saved text must compose cleanly into four strings, each equal to the value that was
    // saved.
    ASSERT_TRUE(verdicts[i].contains("values")) << verdicts[i].dump();
    EXPECT_EQ(verdicts[i]["values"].get<std::vector<std::string>>(),
              std::vector<std::string>(4, values[i]));
  }
}

// YAML text is Unicode, so such a value could never be read back.
TEST_F(ConfigTest, SaveRefusesValuesThatAreNotUTF8) {
  // The invalid sequences are a stray byte, an encoded surrogate, an overlong form and a truncated
  // sequence.
  const std::string bad[] = {
      "bad\xff"
      "utf8",
      "\xed\xa0\x80 surrogate", "\xc0\xaf overlong", "cut \xe2\x82"};
  WriteSettings("api_token: kept\n");
  for (const std::string& v : bad) {
    SCOPED_TRACE(v);
    // Only default_website_name holds the invalid value, so the error must name that field.
    Status s = Save(File(), Config{"tok", "", "", v});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.message().rfind("error encoding config: ", 0), 0u) << s.message();
    EXPECT_NE(s.message().find("default_website_name"), std::string::npos) << s.message();
    // CheckEncodable runs before ReplaceFile, so the file must still hold the text written before
    // the loop.
    EXPECT_EQ(ReadFile(File()), "api_token: kept\n");
  }
}

}  // namespace
}  // namespace tevra::config
