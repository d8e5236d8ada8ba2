/*
 * Tests for `tevra init` run in a fresh work folder from ContextTest. They check the files written
 * and the text printed, which of the starter files a deploy scan picks up, how an overwrite prompt
 * answer is read, and what a folder sitting at a starter file's path does to the run.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cmd/commands.h"
#include "cmd/starter_files.h"
#include "cmd/test_support.h"
#include "files/file_io.h"
#include "files/scanner.h"

namespace tevra::cmd {
namespace {

namespace fs = std::filesystem;
using InitTest = testing::ContextTest;

// Four files are created, in starter-set order. The scanner returns only three, sorted, because it
// leaves AGENTS.md out even though the file exists on disk.
TEST_F(InitTest, StarterProjectDeploysAllButTheGuide) {
  Status s = runInit(Ctx(), false);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(Output(),
            "Initializing Tevra project...\n\n"
            "  Created: index.html\n  Created: main.css\n  Created: application.js\n"
            "  Created: AGENTS.md\n"
            "\n✓ Project initialized successfully!\n\nNext steps:\n"
            "  1. Edit the files to build your website\n"
            "  2. Run 'tevra deploy' to publish your site\n");
  files::ScanResult scan;
  ASSERT_TRUE(files::ScanDirectory(work_.path(), &scan).ok());
  std::vector<std::string> names;
  for (const files::FileInfo& f : scan.files) names.push_back(f.RelativePath);
  EXPECT_EQ(names, (std::vector<std::string>{"application.js", "index.html", "main.css"}));
  EXPECT_TRUE(fs::exists(work_.Join("AGENTS.md")));
}

// Only "y" or "yes" after trimming and lower-casing confirms, so "yess" and end of input decline;
// --force skips the question entirely.
TEST_F(InitTest, ExistingFilesAreOverwrittenOnlyWhenConfirmedOrForced) {
  struct Case {
    const char* input;
    bool force;
    bool overwritten;
  } cases[] = {
      {"", false, false},     {"n\n", false, false},  {"yess\n", false, false},
      {" Y \n", false, true}, {"YES\n", false, true}, {"", true, true},
  };
  // Existing names are listed in starter-set order (index.html before AGENTS.md), not
  // alphabetically.
  const std::string kWarning =
      "Warning: The following files already exist:\n  - index.html\n  - AGENTS.md\n"
      "\nOverwrite these files? (y/N): ";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + (c.force ? " --force" : ""));
    // Each case starts from a fresh folder holding the two pre-existing files.
    fs::remove_all(work_.path());
    fs::create_directory(work_.path());
    work_.Write("index.html", "mine");
    work_.Write("AGENTS.md", "notes");
    out_.str("");
    SetInput(c.input);

    Status s = runInit(Ctx(), c.force);
    ASSERT_TRUE(s.ok()) << s.message();
    std::string output = Output();
    // The warning and question appear in exactly the cases without --force.
    EXPECT_EQ(output.rfind(kWarning, 0) == 0, !c.force) << output;
    EXPECT_EQ(output.find("✓ Project initialized") != std::string::npos, c.overwritten) << output;
    Result<std::string> index = files::ReadWholeFile(work_.Join("index.html"));
    ASSERT_TRUE(index.ok());
    EXPECT_EQ(*index == "mine", !c.overwritten);
    // main.css exists only when the set was written, since it was not there before.
    EXPECT_EQ(fs::exists(work_.Join("main.css")), c.overwritten);
  }
}

// A folder named main.css counts as existing, and confirming sends init into the write loop.
// Writing over the folder fails, and the result is a plain error naming the path, not an exit
// status.
TEST_F(InitTest, AFolderInTheWayIsAskedAboutAndStopsTheStarterSet) {
  fs::create_directory(work_.Join("main.css"));
  SetInput("y\n");
  Status s = runInit(Ctx(), false);
  EXPECT_EQ(Output().rfind("Warning: The following files already exist:\n  - main.css\n", 0), 0u)
      << Output();
  EXPECT_FALSE(s.ok());
  EXPECT_FALSE(s.is_exit());
  EXPECT_NE(s.message().find("main.css"), std::string::npos) << s.message();
}

}  // namespace
}  // namespace tevra::cmd
