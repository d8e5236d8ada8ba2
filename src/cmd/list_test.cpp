#include <gtest/gtest.h>

#include "cmd/commands.h"
#include "cmd/test_support.h"
#include "http/test_support.h"

namespace tevra::cmd {
namespace {

using http::testing::StandIn;

class ListTest : public testing::ContextTest {
 protected:
  // Settings that send the list request to `standin`.
  void UseStandIn(const StandIn& standin) {
    // A token is needed because runList exits 1 without one.
    WriteSettings("api_token: tok\napi_url: " + standin.base() + "\n");
  }
};

TEST_F(ListTest, PrintsATableOrTheRecordsAsJSON) {
  // The counts 2.5 and 3.5 show the table's round-half-to-even (2 and 4 files). The second record
  // has no name, so its line starts with a blank before " - /docs".
  StandIn standin(json{{"GET /api/v1/websites",
                        {{"json",
                          {{{"name", "Blog"}, {"path", "blog"}, {"file_count", 2.5}},
                           {{"path", "docs"}, {"file_count", 3.5}, {"extra", "<&>"}}}}}}});
  UseStandIn(standin);
  ASSERT_TRUE(runList(Ctx()).ok());
  EXPECT_EQ(Output(), "Your websites:\n" + std::string(60, '=') +
                          "\n  Blog - /blog (2 files)\n   - /docs (4 files)\n");

  out_.str("");
  ASSERT_TRUE(runList(Ctx(), ListOptions{.json = true}).ok());
  EXPECT_EQ(Output(),
            "[\n  {\n    \"file_count\": 2.5,\n    \"name\": \"Blog\",\n    \"path\": \"blog\"\n"
            "  },\n  {\n    \"extra\": \"\\u003c\\u0026\\u003e\",\n    \"file_count\": 3.5,\n"
            "    \"path\": \"docs\"\n  }\n]\n");
}

// An empty array and a body that is not JSON both print the empty message with success. A 500
// answer exits 1 whatever its body says.
TEST_F(ListTest, NoWebsitesOrARefusal) {
  struct Case {
    json response;
    int exit_code;
    const char* output;
  } cases[] = {
      {{{"json", json::array()}}, 0, "No websites found.\n"},
      {{{"body", "not json"}}, 0, "No websites found.\n"},
      {{{"status", 500}, {"json", {{"error", "down"}}}}, 1, "Error: Failed to list websites\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response.dump());
    StandIn standin(json{{"GET /api/v1/websites", c.response}});
    UseStandIn(standin);
    out_.str("");
    Status s = runList(Ctx());
    ExpectEndsWith(s, c.exit_code);
    EXPECT_EQ(Output(), c.output);
  }
}

}  // namespace
}  // namespace tevra::cmd
