#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cmd/commands.h"
#include "files/scanner.h"

namespace tevra::cmd {
namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh working folder.
class WorkingFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tevra-cmd-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  std::string dir_;
  fs::path old_;
};

TEST_F(WorkingFolderTest, LinkedWebsiteIsTrimmedContentOrEmpty) {
  EXPECT_EQ(linkedWebsite(), "");
  std::ofstream(".tevra") << "  my site \r\n";
  EXPECT_EQ(linkedWebsite(), "my site");
  fs::remove(".tevra");
  // A folder named .tevra (the settings folder in the home folder) cannot
  // be read as a link.
  fs::create_directory(".tevra");
  EXPECT_EQ(linkedWebsite(), "");
}

TEST_F(WorkingFolderTest, StarterProjectDeploysAllButTheGuide) {
  testing::internal::CaptureStdout();
  Status s = runInit(false);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(s.ok()) << s.message();
  files::ScanResult scan;
  ASSERT_TRUE(files::ScanDirectory(".", &scan).ok());
  std::vector<std::string> names;
  for (const files::FileInfo& f : scan.files) names.push_back(f.RelativePath);
  EXPECT_EQ(names, (std::vector<std::string>{"application.js", "index.html", "main.css"}));
  EXPECT_TRUE(fs::exists("AGENTS.md"));
}

}  // namespace
}  // namespace tevra::cmd
