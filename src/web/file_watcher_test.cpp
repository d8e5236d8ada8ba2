#include "web/file_watcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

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

TEST(FileWatcherTest, BurstJudgeGoesByTheNamesThatExistOnceSettled) {
  using os::ChangeKind;
  constexpr ChangeKind C = ChangeKind::kCreated, M = ChangeKind::kModified,
                       R = ChangeKind::kRemoved;
  struct Case {
    const char* what;
    std::vector<os::FileChange> burst;
    const char* expected;
  };
  // The folder holds index.html, main.css and app.js once each burst has
  // settled; the temporary names are gone.
  const Case cases[] = {
      {"gedit",
       {{".goutputstream-X1Y2Z3", C},
        {".goutputstream-X1Y2Z3", M},
        {".goutputstream-X1Y2Z3", R},
        {"main.css", C}},
       "css"},
      {"JetBrains",
       {{"main.css___jb_tmp___", C},
        {"main.css___jb_tmp___", M},
        {"main.css", R},
        {"main.css___jb_old___", C},
        {"main.css___jb_tmp___", R},
        {"main.css", C},
        {"main.css___jb_old___", R}},
       "css"},
      {"vim (probe, backup renamed aside)",
       {{"main.css", R}, {"main.css", C}, {"main.css", M}},
       "css"},
      {"name.tmp.<pid>",
       {{"main.css.tmp.4242", C},
        {"main.css.tmp.4242", M},
        {"main.css.tmp.4242", R},
        {"main.css", C}},
       "css"},
      {"in place", {{"main.css", M}}, "css"},
      {"a page edited", {{"index.html", M}}, "reload"},
      {"a script saved by rename",
       {{"app.js.tmp.7", C}, {"app.js.tmp.7", R}, {"app.js", C}},
       "reload"},
      {"a deleted page", {{"old.html", R}}, "reload"},
      {"a deleted stylesheet", {{"gone.css", R}}, "css"},
      {"the root (lost events)", {{"", M}}, "reload"},
      {"a name that came and went", {{"draft.html", C}, {"draft.html", R}}, ""},
  };
  const std::set<std::string> present = {"", "index.html", "main.css", "app.js"};
  for (const Case& c : cases) {
    BurstJudge judge([&](const std::string& rel) { return present.contains(rel); });
    EXPECT_EQ(judge.Judge(c.burst), c.expected) << c.what;
  }

  // A walk that saw a temporary name before its burst settled reports its
  // removal on the next walk: that removal is no deleted page.
  BurstJudge judge([&](const std::string& rel) { return present.contains(rel); });
  EXPECT_EQ(judge.Judge({{"main.css", R}, {"main.css___jb_old___", C}}), "css");
  EXPECT_EQ(judge.Judge({{"main.css___jb_old___", R}}), "");
  // Only once: the same name deleted later, having been there, counts.
  EXPECT_EQ(judge.Judge({{"main.css___jb_old___", R}}), "reload");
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

  // Moves the messages that came so far to *into.
  void DrainInto(std::vector<std::string>* into) {
    std::lock_guard lock(mu_);
    into->insert(into->end(), queue_.begin(), queue_.end());
    queue_.clear();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
};

// Each case runs with the system's notifications and with polling.
class FileWatcherBackendTest : public ::testing::TestWithParam<std::chrono::milliseconds> {
 protected:
  Result<std::unique_ptr<FileWatcher>> Start(std::ostream* out = nullptr) {
    return FileWatcher::Start({.root = dir.path(),
                               .settle = std::chrono::milliseconds(150),
                               .out = out,
                               .poll = GetParam()},
                              [&](std::string_view m) { messages.Push(m); });
  }

  TempDir dir;
  Messages messages;
};

INSTANTIATE_TEST_SUITE_P(Backends, FileWatcherBackendTest,
                         ::testing::Values(std::chrono::milliseconds(0),
                                           std::chrono::milliseconds(50)),
                         [](const auto& info) {
                           return std::string(info.param.count() == 0 ? "Notifying" : "Polling");
                         });

TEST_P(FileWatcherBackendTest, ReportsEachBurstOnceWithItsKind) {
  dir.Write("index.html", "<html>");
  dir.Write("main.css", "a{}");
  fs::create_directories(dir.Join("node_modules/pkg"));
  std::ostringstream out;
  auto watcher = Start(&out);
  ASSERT_TRUE(watcher.ok()) << watcher.status().message();
  // The root and nothing under node_modules.
  EXPECT_EQ((*watcher)->WatchCount(), 1u);

  dir.Write("main.css", "a{color:red}");
  EXPECT_EQ(messages.Next(), "css");

  // Ignored files in the same burst as a stylesheet leave it a "css" burst;
  // had they counted, the burst would ask for a reload.
  dir.Write(".tevra_dev_storage.json", "{}");
  dir.Write(".tevra_dev_storage.json.tmp-1", "{}");
  dir.Write("index.html.swp", "x");
  // A folder that is not watched, made now: neither it nor what it holds counts.
  fs::create_directories(dir.Join(".git"));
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
#ifdef _WIN32
  // One ReadDirectoryChangesW follows the whole tree.
  const size_t followed = GetParam().count() > 0 ? 3u : 1u;
#else
  const size_t followed = 3u;
#endif
  EXPECT_EQ((*watcher)->WatchCount(), followed);

  fs::remove(dir.Join("index.html"));
  EXPECT_EQ(messages.Next(), "reload");
  EXPECT_EQ(out.str(), "");
}

TEST_P(FileWatcherBackendTest, EditorSavesOfAStylesheetOnlyRestyle) {
  dir.Write("index.html", "<html>");
  dir.Write("main.css", "a{}");
  auto watcher = Start();
  ASSERT_TRUE(watcher.ok()) << watcher.status().message();
  auto rename = [&](const std::string& from, const std::string& to) {
    fs::rename(dir.Join(from), dir.Join(to));
  };
  auto remove = [&](const std::string& name) { fs::remove(dir.Join(name)); };
  const std::pair<const char*, std::function<void()>> saves[] = {
      {"gedit",
       [&] {
         dir.Write(".goutputstream-QX81LZ", "a{color:red}");
         rename(".goutputstream-QX81LZ", "main.css");
       }},
      {"JetBrains",
       [&] {
         dir.Write("main.css___jb_tmp___", "a{color:green}");
         rename("main.css", "main.css___jb_old___");
         rename("main.css___jb_tmp___", "main.css");
         remove("main.css___jb_old___");
       }},
      {"vim",
       [&] {
         dir.Write("4913", "");
         remove("4913");
         dir.Write(".main.css.swp", "swap");
         dir.Write(".main.css.swx", "swap");
         rename("main.css", "main.css~");
         dir.Write("main.css", "a{color:blue}");
         remove("main.css~");
         remove(".main.css.swp");
         remove(".main.css.swx");
       }},
      {"name.tmp.<pid>",
       [&] {
         dir.Write("main.css.tmp.31337", "a{color:navy}");
         rename("main.css.tmp.31337", "main.css");
       }},
      {"name~",
       [&] {
         dir.Write("main.css~", "a{color:teal}");
         rename("main.css~", "main.css");
       }},
  };
  for (const auto& [editor, save] : saves) {
    save();
    EXPECT_EQ(messages.Next(), "css") << editor;
    // A walk can split a save in two bursts; both must then say "css".
    std::this_thread::sleep_for(std::chrono::milliseconds(150) + GetParam() * 3);
    std::vector<std::string> later;
    messages.DrainInto(&later);
    for (const std::string& m : later) EXPECT_EQ(m, "css") << editor;
  }
  // The page itself still reloads (and nothing was left to announce).
  dir.Write("index.html", "<html><body>");
  EXPECT_EQ(messages.Next(), "reload");
}

TEST_P(FileWatcherBackendTest, MissingRootWatchesNothingAndStops) {
  auto watcher =
      FileWatcher::Start({.root = dir.Join("gone"), .poll = GetParam()}, [](std::string_view) {});
  ASSERT_TRUE(watcher.ok());
  EXPECT_EQ((*watcher)->WatchCount(), 0u);
}

#if defined(__linux__) && !TEVRA_PORTABLE_POSIX
TEST(FileWatcherTest, FoldersBeyondTheWatchLimitArePolled) {
  TempDir dir;
  dir.Write("index.html", "<html>");
  dir.Write("a/a.css", "a{}");
  dir.Write("b/deep/b.css", "b{}");
  Messages messages;
  std::ostringstream out;
  // Two watches: the root and one of the two folders.
  auto watcher = FileWatcher::Start(
      {.root = dir.path(), .out = &out, .poll = std::chrono::milliseconds(0), .watch_limit = 2},
      [&](std::string_view m) { messages.Push(m); });
  ASSERT_TRUE(watcher.ok()) << watcher.status().message();
  EXPECT_EQ((*watcher)->WatchCount(), 2u);
  EXPECT_EQ(out.str(),
            "  Warning: the system's limit of inotify watches is reached; changes in the folders "
            "beyond it are found by polling\n");
  dir.Write("a/a.css", "a{color:red}");
  EXPECT_EQ(messages.Next(), "css");
  dir.Write("b/deep/b.css", "b{color:red}");
  EXPECT_EQ(messages.Next(), "css");
  // A folder created later beyond the limit is polled too, with what it holds.
  fs::create_directories(dir.Join("c"));
  dir.Write("c/page.html", "<html>");
  EXPECT_EQ(messages.Next(), "reload");
  dir.Write("c/page.html", "<html><body>");
  EXPECT_EQ(messages.Next(), "reload");
  EXPECT_EQ(out.str().size(), out.str().find('\n') + 1) << "one warning only";
}
#else
TEST(FileWatcherTest, FoldersBeyondTheWatchLimitArePolled) {
  GTEST_SKIP() << "only inotify has a watch limit; this build polls";
}
#endif

}  // namespace
}  // namespace tevra::web
