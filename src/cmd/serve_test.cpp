// What serve decides before it listens: the folder it serves, taken inside
// the project folder of its context, and what it reports there. Listening
// and serving are covered by the end-to-end tests in tests/serve_*.
#include <gtest/gtest.h>

#include "cmd/commands.h"
#include "cmd/test_support.h"
#include "os/names.h"

namespace tevra::cmd {
namespace {

using ServeTest = testing::ContextTest;

ServeOptions Options(const std::string& root, const std::string& api_delay = "") {
  ServeOptions options;
  options.root = root;
  options.api_delay = api_delay;
  return options;
}

TEST_F(ServeTest, ARootThatIsNoFolderEndsTheRun) {
  work_.Write("page.html", "<p>hi</p>");
  for (const char* root : {"missing", "page.html"}) {
    SCOPED_TRACE(root);
    out_.str("");
    ExpectEndsWith(runServe(Ctx(), Options(root)), 1);
    EXPECT_EQ(Output(), "Error: " + os::ShownPath(work_.Join(root)) + " is not a directory\n");
  }
  // An absolute root is taken as it is, cleaned.
  out_.str("");
  ExpectEndsWith(runServe(Ctx(), Options(work_.path() + "/./gone/")), 1);
  EXPECT_EQ(Output(), "Error: " + os::ShownPath(work_.Join("gone")) + " is not a directory\n");
  if constexpr (os::kWindowsNames) {
    // A path from the top of no drive is on the project folder's drive, and
    // is shown as Windows writes paths.
    const std::string& work = work_.path();
    const size_t drive = os::WindowsRootLength(work);
    ASSERT_GT(drive, 0u) << work;
    out_.str("");
    ExpectEndsWith(runServe(Ctx(), Options(work.substr(drive) + "\\gone")), 1);
    EXPECT_EQ(Output(), "Error: " + os::ShownPath(work_.Join("gone")) + " is not a directory\n");
  }
}

TEST_F(ServeTest, ABadAPIDelayFailsAfterTheFolderNotes) {
  work_.Write("site/.env", "A=1\nB=2\n");
  Status s = runServe(Ctx(), Options("site/../site", "soon"));
  EXPECT_FALSE(s.ok());
  EXPECT_FALSE(s.is_exit());
  EXPECT_EQ(s.message(), "time: invalid duration \"soon\"");
  EXPECT_EQ(Output(), "Note: No index.html in " + os::ShownPath(work_.Join("site")) +
                          ". You may see a directory listing.\n"
                          "  Loaded .env file with 2 variables\n");
}

}  // namespace
}  // namespace tevra::cmd
