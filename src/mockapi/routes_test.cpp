/*
 * Tests the router on its own. Each test builds a fresh server with an empty env and the fixture's
 * options, sends requests through the fixture's Route, and checks the status and body. Storage
 * effects are checked in two ways: by reading the storage file after WaitForSaves, or by
 * destroying the server and building a new one.
 */
#include "mockapi/server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "base/json_codec.h"
#include "mockapi/server_internal.h"
#include "mockapi/test_support.h"

namespace tevra::mockapi {
namespace {

using ::testing::HasSubstr;
using testing::MockServerTest;
using testing::ReadFile;

// --- Routes ------------------------------------------------------------------

TEST_F(MockServerTest, UserRoute) {
  server_ = Server::New({}, MakeOptions());
  // Only the exact upper-case GET matches, with or without a query or an absolute-form target; a
  // trailing slash does not.
  EXPECT_EQ(Route("GET", "/api/v1/users/me").status, 200);
  EXPECT_EQ(Route("GET", "/api/v1/users/me?x=1").status, 200);
  EXPECT_EQ(Route("GET", "http://localhost:3000/api/v1/users/me").status, 200);
  EXPECT_EQ(Route("POST", "/api/v1/users/me").status, 404);
  EXPECT_EQ(Route("get", "/api/v1/users/me").status, 404);
  EXPECT_EQ(Route("GET", "/api/v1/users/me/").status, 404);
}

TEST_F(MockServerTest, TableEntryLifecycle) {
  server_ = Server::New({}, MakeOptions());
  const std::string e = "/api/v1/websites/site/tables/default/data/mykey";
  EXPECT_EQ(Route("GET", "/api/v1/websites/a/tables/notes/data").body, R"({"keys":[]})");
  EXPECT_EQ(Route("POST", "/api/v1/websites/a/tables/notes/data").status, 404);

  Server::Answer a = Route("POST", e, R"({"value":{"n":1.0,"s":"x<y","l":[1,2.5]},"other":3})");
  EXPECT_EQ(a.status, 201);
  std::regex entry(
      R"re(\{"key":"mykey","updated_at":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)","value":(.*)\})re");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(a.body, m, entry)) << a.body;
  // Group 1 is the time-zone alternative, so the value is group 2.
  EXPECT_EQ(m[2], R"({"l":[1,2.5],"n":1,"s":"x\u003cy"})");

  // Another website segment addresses the same table.
  a = Route("GET", "/api/v1/websites/other/tables/default/data/mykey");
  ASSERT_TRUE(std::regex_match(a.body, m, entry)) << a.body;
  EXPECT_EQ(m[2], R"({"l":[1,2.5],"n":1,"s":"x\u003cy"})");

  // Without a value member the entry holds null.
  EXPECT_EQ(Route("POST", e, R"({"other":1})").status, 201);
  a = Route("GET", e);
  EXPECT_EQ(a.status, 200);
  EXPECT_THAT(a.body, HasSubstr(R"("value":null)"));
  // A bare JSON null body is taken, unlike the non-object bodies refused in the next test.
  EXPECT_EQ(Route("POST", e, "null").status, 201);

  EXPECT_EQ(Route("DELETE", e).body, R"({"success":true})");
  // The entry is already gone, so the second delete finds nothing.
  EXPECT_EQ(Route("DELETE", e).status, 404);
  EXPECT_EQ(Route("GET", e).body, R"({"error":"Not found"})");
}

TEST_F(MockServerTest, PostBodyMustBeAJSONObject) {
  server_ = Server::New({}, MakeOptions());
  const std::string e = "/api/v1/websites/s/tables/t/data/k";
  // These are, in order: empty, an array, a string, a number, a truncated object, trailing text
  // and a trailing comma.
  for (const char* bad : {"", "[1]", "\"text\"", "3", "{", "{} x", "{\"value\":1,}"}) {
    Server::Answer a = Route("POST", e, bad);
    EXPECT_EQ(a.status, 400) << bad;
    EXPECT_EQ(a.body, R"({"error":"invalid JSON"})");
  }
  // Nesting deeper than the decoder allows is refused, not a crash later.
  auto nested = [](int levels) {
    // Each level adds an object and an array, so two depth levels; nested(1) is
    // {"value":{"a":[]}}.
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
      open += "{\"a\":[";
      close += "]}";
    }
    return "{\"value\":" + open + close + "}";
  };
  EXPECT_EQ(Route("POST", e, nested(kMaxJSONDepth / 2)).status, 400);
  EXPECT_EQ(Route("POST", e, "{\"value\":" + std::string(20000, '[') + "}").status, 400);
  // The deepest value accepted is answered, saved and restored.
  std::string deepest = nested(kMaxJSONDepth / 2 - 1);
  EXPECT_EQ(Route("POST", e, deepest).status, 201);
  EXPECT_EQ(Route("GET", e).status, 200);
  // Destroying the server waits for a save that is writing, so the new server loads the deepest
  // value from the file.
  server_.reset();
  server_ = Server::New({}, MakeOptions());
  Server::Answer restored = Route("GET", e);
  EXPECT_EQ(restored.status, 200);
  // The offsets strip the leading {"value": (9 characters) and the final }, leaving just the
  // nested value.
  EXPECT_THAT(restored.body, HasSubstr(deepest.substr(9, deepest.size() - 10)));
  // Invalid UTF-8 inside a string is replaced, not refused.
  Server::Answer a = Route("POST", e, "{\"value\":\"a\xff\"}");
  EXPECT_EQ(a.status, 201);
  // The byte 0xff becomes U+FFFD, encoded as EF BF BD.
  EXPECT_THAT(a.body, HasSubstr("\"value\":\"a\xef\xbf\xbd\""));
  // So is an escaped lone surrogate (JSON.stringify writes one for a string
  // cut in the middle of a pair); an escaped pair stays one character.
  a = Route("POST", e, R"({"value":"a\ud800b\udc00\ud83d\ude00\\ud800"})");
  EXPECT_EQ(a.status, 201);
  EXPECT_THAT(a.body, HasSubstr("\"value\":\"a\xef\xbf\xbd"
                                "b\xef\xbf\xbd\xf0\x9f\x98\x80\\\\ud800\""));
}

TEST_F(MockServerTest, OtherMethodsOnEntriesAnswerNotFoundButCreateTheTable) {
  server_ = Server::New({}, MakeOptions());
  EXPECT_EQ(Route("PUT", "/api/v1/websites/s/tables/made_by_put/data/k").status, 404);
  EXPECT_EQ(Route("get", "/api/v1/websites/s/tables/made_by_get/data/k").status, 404);
  EXPECT_EQ(Route("GET", "/api/v1/websites/s/tables/made_by_lookup/data/k").status, 404);
  // This POST makes a save happen, so the file holds the tables created by the requests that
  // answered 404.
  EXPECT_EQ(Route("POST", "/api/v1/websites/s/tables/other/data/k", "{}").status, 201);
  server_->WaitForSaves();
  auto doc = DecodeJSON(ReadFile(storage()));
  ASSERT_TRUE(doc);
  for (const char* t : {"made_by_put", "made_by_get", "made_by_lookup"}) {
    EXPECT_EQ((*doc)["tables"][t], json::object()) << t;
  }
}

TEST_F(MockServerTest, KeysAreDecoded) {
  server_ = Server::New({}, MakeOptions());
  EXPECT_EQ(Route("POST", "/api/v1/websites/s/tables/t/data/a%20b", "{\"value\":1}").status, 201);
  EXPECT_EQ(Route("GET", "/api/v1/websites/s/tables/t/data").body, R"({"keys":["a b"]})");
  EXPECT_EQ(Route("GET", "/api/v1/websites/s/tables/t/data/a%20b").status, 200);
  // %2F decodes to a slash, which no entry route accepts.
  EXPECT_EQ(Route("POST", "/api/v1/websites/s/tables/t/data/a%2Fb", "{\"value\":1}").status, 404);
  // A percent escape cut short is refused rather than kept as it is.
  EXPECT_EQ(Route("GET", "/api/v1/websites/s/tables/t/data/a%2").body,
            R"({"error":"invalid path"})");
}

}  // namespace
}  // namespace tevra::mockapi
