#include "web/file_watcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "base/test_support.h"

namespace tevra::web {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

TEST(FileWatcherTest, IgnoredChanges) {
  const std::pair<const char*, bool> cases[] = {
      {".tevra_dev_storage.json", true},
      {".tevra_dev_storage.json.tmp-abc123", true},
      {".tevra_dev_storage.json.corrupt", true},
      {"sub/.tevra_dev_storage.json", true},
      {".tevra", true},
      {".env", true},
      {".git/index", true},
      {"a/.git/HEAD", true},
      {"node_modules/x/index.js", true},
      {"index.html.swp", true},
      {".index.html.swx", true},
      {"main.css~", true},
      {".#main.css", true},
      {"4913", true},
      {"index.html", false},
      {"main.css", false},
      {".env.json", false},
      {"git/x.js", false},
      {"my_node_modules/x.js", false},
      {"sub/49130", false},
  };
  for (const auto& [path, ignored] : cases) EXPECT_EQ(IsIgnoredChange(path), ignored) << path;
}

TEST(FileWatcherTest, BurstMessage) {
  EXPECT_EQ(BurstMessage({"main.css"}), "css");
  EXPECT_EQ(BurstMessage({"a/b.css", "main.css"}), "css");
  EXPECT_EQ(BurstMessage({"main.css", "index.html"}), "reload");
  EXPECT_EQ(BurstMessage({"main.CSS"}), "reload");
  EXPECT_EQ(BurstMessage({"app.js"}), "reload");
}

// Collects the watcher's messages for the test thread.
class Messages {
 public:
  void Push(std::string_view m) {
    std::lock_guard lock(mu_);
    queue_.emplace_back(m);
    cv_.notify_all();
  }
  // The next message, or "<none>" if none came within a generous guard time.
  std::string Next() {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::seconds(5), [&] { return !queue_.empty(); })) {
      return "<none>";
    }
    std::string m = queue_.front();
    queue_.pop_front();
    return m;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
};

TEST(FileWatcherTest, ReportsEachBurstOnceWithItsKind) {
  TempDir dir;
  dir.Write("index.html", "<html>");
  dir.Write("main.css", "a{}");
  fs::create_directories(dir.Join(".git"));
  fs::create_directories(dir.Join("node_modules/pkg"));
  Messages messages;
  std::ostringstream out;
  auto watcher = FileWatcher::Start(
      {.root = dir.path(), .settle = std::chrono::milliseconds(150), .out = &out},
      [&](std::string_view m) { messages.Push(m); });
  ASSERT_TRUE(watcher.ok()) << watcher.status().message();
  // The root and nothing under .git or node_modules.
  EXPECT_EQ((*watcher)->WatchCount(), 1u);

  dir.Write("main.css", "a{color:red}");
  EXPECT_EQ(messages.Next(), "css");

  // Ignored files in the same burst as a stylesheet leave it a "css" burst;
  // had they counted, the burst would ask for a reload.
  dir.Write(".tevra_dev_storage.json", "{}");
  dir.Write(".tevra_dev_storage.json.tmp-1", "{}");
  dir.Write("index.html.swp", "x");
  dir.Write(".git/index", "x");
  dir.Write("main.css", "a{color:blue}");
  EXPECT_EQ(messages.Next(), "css");

  dir.Write("index.html", "<html><body>");
  EXPECT_EQ(messages.Next(), "reload");

  // A folder created after the start is watched, and so is what it holds.
  fs::create_directories(dir.Join("new/deeper"));
  dir.Write("new/deeper/page.css", "b{}");
  EXPECT_EQ(messages.Next(), "css");
  dir.Write("new/deeper/page.css", "b{color:red}");
  EXPECT_EQ(messages.Next(), "css");
  EXPECT_EQ((*watcher)->WatchCount(), 3u);

  fs::remove(dir.Join("index.html"));
  EXPECT_EQ(messages.Next(), "reload");
  EXPECT_EQ(out.str(), "");
}

TEST(FileWatcherTest, MissingRootWatchesNothingAndStops) {
  TempDir dir;
  auto watcher = FileWatcher::Start({.root = dir.Join("gone")}, [](std::string_view) {});
  ASSERT_TRUE(watcher.ok());
  EXPECT_EQ((*watcher)->WatchCount(), 0u);
}

}  // namespace
}  // namespace tevra::web
