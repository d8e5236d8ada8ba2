/*
 * Tests the chain that turns a .env file into service definitions: ParseEnv splits text into an
 * EnvMap line by line, loadEnvFile reads a folder's .env under the guarded project-file rule and
 * reports why a file was refused, and ServiceDefinitions derives one definition per non-empty key
 * ending in upper-case "_URL". Each parsing rule is one row of a table compared against an exact
 * map, so a change to any rule fails just that row. The loader is checked for an absent file, a
 * readable one, a folder in its place and a FIFO.
 */
#include "files/env_file.h"
#include "base/test_support.h"
#include "os/names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>

namespace tevra::files {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

TEST(ParseEnvTest, LineRules) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::pair<std::string, std::string>> want;
  };
  // A byte-order mark; the row that uses it expects it to stay glued to the first key rather than
  // be stripped.
  const std::string bom = "\xef\xbb\xbf";
  // Quote runs are cut only at the very ends of the value, and the value is not blank-trimmed:
  // "KEY= \"word\"" keeps its blank and opening quote and loses only the closing one. A value
  // never spans lines: in "A=\"one\ntwo\"" the first line gives "one" once its leading quote is
  // cut, and the line two" has no = and is skipped.
  const Case cases[] = {
      {"plain", "A=1\nB=two words\n", {{"A", "1"}, {"B", "two words"}}},
      {"double quotes", "A=\"quoted value\"", {{"A", "quoted value"}}},
      {"single quotes", "A='quoted'", {{"A", "quoted"}}},
      {"mixed quote runs at both ends", "A=\"'x'\"\"", {{"A", "x"}}},
      {"inner quote stays", "A=it's \"here\" ok", {{"A", "it's \"here\" ok"}}},
      {"blank after = stays", "KEY= value", {{"KEY", " value"}}},
      {"blank before = is part of key", "KEY =value", {{"KEY ", "value"}}},
      {"blank then quoted word", "KEY= \"word\"", {{"KEY", " \"word"}}},
      {"only quotes", "A=\"\"", {{"A", ""}}},
      {"export is part of key", "export A=1", {{"export A", "1"}}},
      {"first = splits", "A=b=c", {{"A", "b=c"}}},
      {"leading = gives empty key", "=v", {{"", "v"}}},
      {"comments, blanks, text skipped", "# c\n\n   \nplain text\n  # indented\nA=1", {{"A", "1"}}},
      {"hash inside value stays", "A=1 # not a comment", {{"A", "1 # not a comment"}}},
      {"line trimmed incl CRLF", "  A=1  \r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"CR alone does not end a line", "A=1\rB=2", {{"A", "1\rB=2"}}},
      {"last duplicate wins", "A=1\nA=2\nA=3", {{"A", "3"}}},
      {"unicode white space trimmed",
       "\xe2\x80\x83"
       "A=1\xc2\xa0",
       {{"A", "1"}}},
      {"BOM kept on first key", bom + "PLEX_URL=http://x", {{bom + "PLEX_URL", "http://x"}}},
      {"no multi-line values", "A=\"one\ntwo\"", {{"A", "one"}}},
  };
  for (const Case& c : cases) {
    // All rows share one EXPECT_EQ, so the trace names the row that failed.
    SCOPED_TRACE(c.name);
    EnvMap got = ParseEnv(c.content);
    EnvMap want(c.want.begin(), c.want.end());
    // Whole maps are compared, so a stray key, such as one from a skipped comment line, fails the
    // row.
    EXPECT_EQ(got, want);
  }
}

TEST(LoadEnvFileTest, ReadsDotEnvOrSaysWhyNot) {
  tevra::testing::TempDir tmp;
  const std::string& dir = tmp.path();
  // A folder with no .env and a folder that does not exist both count as absent: an ok result, an
  // empty map and no refusal reason.
  for (const std::string& absent : {dir, dir + "/missing"}) {
    auto none = loadEnvFile(absent);
    ASSERT_TRUE(none.ok()) << none.status().message();
    EXPECT_TRUE(none->value.empty());
    EXPECT_EQ(none->refused, "");
  }
  { std::ofstream(dir + "/.env") << "TMDB_URL=https://api.example.org\nTMDB_TOKEN='abc'\n"; }
  auto some = loadEnvFile(dir);
  ASSERT_TRUE(some.ok()) << some.status().message();
  // The single quotes around the token value are removed, as in the parse table.
  EXPECT_THAT(some->value, UnorderedElementsAre(Pair("TMDB_URL", "https://api.example.org"),
                                                Pair("TMDB_TOKEN", "abc")));
  EXPECT_EQ(some->refused, "");
  // A .env that is a folder cannot be read: the read error.
  std::filesystem::remove(dir + "/.env");
  // A folder named .env is not refused: it comes back as an error status rather than an ok result
  // with a reason.
  std::filesystem::create_directory(dir + "/.env");
  EXPECT_EQ(loadEnvFile(dir).status().message(),
            "read " + os::ShownPath(dir + "/.env") + ": is a directory");
}

TEST(LoadEnvFileTest, FifoCountsAsMissing) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs in its file system";
#else
  // A FIFO breaks the project-file rule: it counts as missing, and says why.
  tevra::testing::TempDir tmp;
  // A FIFO with no writer; loading has to return instead of waiting on it.
  ASSERT_EQ(::mkfifo(tmp.Join(".env").c_str(), 0600), 0);
  auto fifo = loadEnvFile(tmp.path());
  ASSERT_TRUE(fifo.ok()) << fifo.status().message();
  EXPECT_TRUE(fifo->value.empty());
  // The FIFO counts as missing, and the reason is kept for the caller's warning.
  EXPECT_EQ(fifo->refused, "not a regular file");
#endif
}

// Also checks TableName(), which must be the service name followed by "_config".
MATCHER_P4(Service, name, url, token, auth_type, "") {
  return arg.name == name && arg.url == url && arg.token == token && arg.auth_type == auth_type &&
         arg.TableName() == std::string(name) + "_config";
}

TEST(ServiceDefinitionsTest, DerivedFromUrlKeys) {
  EnvMap env = {
      {"TMDB_URL", "https://api.themoviedb.example"},
      {"TMDB_TOKEN", "secret"},
      {"TMDB_AUTH_TYPE", "api_key"},
      {"PLEX_URL", "http://192.168.1.5:32400"},
      {"FOO_URL", ""},
      {"foo_url", "http://lower-case-suffix"},
      {"BAR_URLS", "http://x"},
      {"EMPTYTOK_URL", "http://e"},
      {"EMPTYTOK_TOKEN", ""},
      {"EMPTYTOK_AUTH_TYPE", ""},
      {"TEVRA_API_URL", "http://127.0.0.1:3000/api/v1"},
      {"TEVRA_API_TOKEN", "dev"},
      {"_URL", "http://nameless"},
      {"_TOKEN", "t"},
  };
  // FOO_URL drops out for its empty value, foo_url for its lower-case suffix and BAR_URLS for not
  // ending in _URL. A missing or empty token becomes "public", a missing or empty auth type stays
  // "", and a bare "_URL" gives a service with an empty name.
  EXPECT_THAT(
      ServiceDefinitions(env),
      UnorderedElementsAre(Service("tmdb", "https://api.themoviedb.example", "secret", "api_key"),
                           Service("plex", "http://192.168.1.5:32400", "public", ""),
                           Service("emptytok", "http://e", "public", ""),
                           Service("tevra_api", "http://127.0.0.1:3000/api/v1", "dev", ""),
                           Service("", "http://nameless", "t", "")));
  // An empty map yields no definitions.
  EXPECT_TRUE(ServiceDefinitions({}).empty());
}

TEST(ServiceDefinitionsTest, NamesAreLowerCasedAndLookupsUpperCased) {
  // Mixed-case keys naming one service collapse into one definition; the
  // token is always looked up under the upper-case name.
  EnvMap env = {{"Plex_URL", "http://a"},
                {"PLEX_URL", "http://b"},
                {"PLEX_TOKEN", "T"},
                {"Plex_TOKEN", "ignored"}};
  auto defs = ServiceDefinitions(env);
  // Plex_URL and PLEX_URL lower-case to the same name, so only one definition comes out.
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0].name, "plex");
  EXPECT_EQ(defs[0].token, "T");

  // Case mapping is Unicode, not only ASCII.
  env = {{"CAFÉ_URL", "http://c"}, {"CAFÉ_TOKEN", "tok"}};
  // "CAFÉ" lower-cases to "café", so the mapping goes beyond ASCII.
  EXPECT_THAT(ServiceDefinitions(env), ElementsAre(Service("café", "http://c", "tok", "")));

  // A byte-order mark before the first key stays part of the name.
  env = ParseEnv("\xef\xbb\xbfPLEX_URL=http://p\nPLEX_TOKEN=t\n");
  // The name keeps the mark, so the token is looked up under the mark followed by PLEX_TOKEN. The
  // parsed key has no mark, the lookup fails, and the token falls back to "public".
  EXPECT_THAT(ServiceDefinitions(env),
              ElementsAre(Service("\xef\xbb\xbfplex", "http://p", "public", "")));
}

}  // namespace
}  // namespace tevra::files
