#include "os/file_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/test_support.h"
#include "os/file_watch_internal.h"

namespace tevra::os {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::seconds;
using testing::TempDir;

class TreePollTest : public ::testing::Test {
 protected:
  TreePollTest() : poll_(dir_.path(), [](std::string_view name) { return name == ".git"; }) {}

  // Dates every folder an hour back, as folders nobody touched lately are:
  // the walk then reads their entries' stamps by name instead of listing.
  void AgeFolders() {
    // Where a system cannot date folders, the walk lists them: the
    // expected changes are the same.
    const auto old = fs::file_time_type::clock::now() - hours(1);
    std::error_code ec;
    fs::last_write_time(dir_.path(), old, ec);
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
      if (e.is_directory()) fs::last_write_time(e.path(), old, ec);
    }
  }

  std::vector<FileChange> Compare() {
    std::vector<FileChange> changes;
    poll_.Compare(&changes);
    std::sort(changes.begin(), changes.end(),
              [](const FileChange& a, const FileChange& b) { return a.path < b.path; });
    return changes;
  }

  TempDir dir_;
  TreePoll poll_;
};

TEST_F(TreePollTest, ReportsWhatChangedSinceTheLastWalk) {
  using K = ChangeKind;
  dir_.Write("index.html", "<html>");
  dir_.Write("a/main.css", "a{}");
  dir_.Write("a/b/deep.js", "1");
  dir_.Write(".git/HEAD", "ref");
  poll_.Add("", nullptr);
  EXPECT_EQ(poll_.FolderCount(), 3u);  // the root, a and a/b; not .git
  AgeFolders();
  EXPECT_EQ(Compare(), std::vector<FileChange>{});

  // Rewritten in place with the same size: the modification time tells.
  const std::string css = dir_.Join("a/main.css");
  const auto css_time = fs::last_write_time(css);
  dir_.Write("a/main.css", "b{}");
  fs::last_write_time(css, css_time + seconds(5));
  EXPECT_EQ(Compare(), (std::vector<FileChange>{{"a/main.css", K::kModified}}));

#ifndef _WIN32
  // Renamed over with the same size and time: only the identity tells,
  // even in a folder whose own time says nothing moved. (Windows gives no
  // identity without opening each file.)
  dir_.Write("a/main.css.tmp.1", "c{}");
  fs::last_write_time(dir_.Join("a/main.css.tmp.1"), fs::last_write_time(css));
  fs::rename(dir_.Join("a/main.css.tmp.1"), css);
  AgeFolders();
  EXPECT_EQ(Compare(), (std::vector<FileChange>{{"a/main.css", K::kModified}}));
#endif

  // New files, a new folder with what it holds, a folder gone, and
  // nothing from a folder that is never walked.
  dir_.Write("a/new.css", "n{}");
  dir_.Write("c/page.html", "<p>");
  fs::remove_all(dir_.Join("a/b"));
  dir_.Write(".git/index", "x");
  EXPECT_EQ(Compare(), (std::vector<FileChange>{{"a/b/deep.js", K::kRemoved},
                                                {"a/new.css", K::kCreated},
                                                {"c/page.html", K::kCreated}}));
  EXPECT_EQ(poll_.FolderCount(), 3u);  // the root, a and c

  fs::remove(dir_.Join("index.html"));
  EXPECT_EQ(Compare(), (std::vector<FileChange>{{"index.html", K::kRemoved}}));
  fs::remove_all(dir_.path());
  EXPECT_EQ(Compare(), (std::vector<FileChange>{{"a/main.css", K::kRemoved},
                                                {"a/new.css", K::kRemoved},
                                                {"c/page.html", K::kRemoved}}));
  EXPECT_EQ(poll_.FolderCount(), 0u);
}

TEST(ReadFolderTest, StampsEachEntryAndFailsForAMissingFolder) {
  TempDir dir;
  dir.Write("f.txt", "12345");
  fs::create_directories(dir.Join("sub"));
  Result<std::vector<FolderEntry>> entries = ReadFolder(dir.path());
  ASSERT_TRUE(entries.ok()) << entries.status().message();
  ASSERT_EQ(entries->size(), 2u);
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  EXPECT_EQ((*entries)[0].name, "f.txt");
  EXPECT_FALSE((*entries)[0].is_folder);
  EXPECT_EQ((*entries)[0].size, 5u);
  EXPECT_EQ((*entries)[1].name, "sub");
  EXPECT_TRUE((*entries)[1].is_folder);

  Result<std::vector<FolderEntry>> again = ReadStamps(dir.path(), *entries);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->size(), 2u);
  fs::remove(dir.Join("f.txt"));
  again = ReadStamps(dir.path(), *entries);
  ASSERT_TRUE(again.ok());
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ((*again)[0].name, "sub");

  EXPECT_TRUE(PathExists(dir.Join("sub")));
  EXPECT_FALSE(PathExists(dir.Join("f.txt")));
  EXPECT_FALSE(ReadFolder(dir.Join("gone")).ok());
}

}  // namespace
}  // namespace tevra::os
