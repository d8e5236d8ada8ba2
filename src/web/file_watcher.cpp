/*
 * Decides which file changes should reach open pages, and runs the thread that reports them. Start
 * opens a notifying or polling os::FileWatch, then starts a thread running Impl::Run. Run gathers
 * the changes that are not ignored into a burst until none has come for the settle time. It then
 * hands the burst to BurstJudge, which checks each path on disk and yields "css", "reload" or
 * nothing for on_burst. The judge's memory of vanished names carries over between bursts.
 */
#include "web/file_watcher.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "files/project_files.h"

namespace tevra::web {
namespace {

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// "a/b.css" gives "b.css"; a path with no slash, the empty root path included, is returned whole.
std::string_view BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Folders whose contents never reload a page, and which are not watched.
bool IsIgnoredFolder(std::string_view name) { return name == ".git" || name == "node_modules"; }

// Bounds the memory of temporary names: a burst that leaves more than this
// many behind starts the memory afresh.
constexpr size_t kMaxVanished = 4096;

}  // namespace

// Every component before the last slash is checked as a folder: "a/.git/HEAD" stops at ".git",
// while "git/x.js" checks "git" and goes on to the name tests.
bool IsIgnoredChange(std::string_view rel_path) {
  size_t start = 0;
  while (true) {
    size_t slash = rel_path.find('/', start);
    if (slash == std::string_view::npos) break;
    if (IsIgnoredFolder(rel_path.substr(start, slash - start))) return true;
    start = slash + 1;
  }
  std::string_view name = BaseName(rel_path);
  // A prefix test, so names that extend the storage file's name, such as its ".tmp-" copies, are
  // ignored too; the other two names must match whole.
  if (name.starts_with(files::kStorageFileName) || name == files::kLinkFileName ||
      name == files::kEnvFileName) {
    return true;
  }
  return EndsWith(name, ".swp") || EndsWith(name, ".swx") || EndsWith(name, "~") ||
         name.starts_with(".#") || name == "4913";
}

std::string_view BurstMessage(const std::vector<std::string>& changed) {
  for (const std::string& path : changed) {
    // One path not ending in lowercase ".css" is enough: {"main.css", "index.html"} gives
    // "reload". An empty list also gives "reload".
    if (!EndsWith(path, ".css")) return "reload";
  }
  return changed.empty() ? "reload" : "css";
}

BurstJudge::BurstJudge(std::function<bool(const std::string&)> exists)
    : exists_(std::move(exists)) {}

std::string_view BurstJudge::Judge(const std::vector<os::FileChange>& burst) {
  // Each path once, in the order first seen, with whether the burst began
  // by creating it.
  std::vector<std::string> order;
  std::map<std::string, bool> created_first;
  for (const os::FileChange& change : burst) {
    // emplace inserts only on a path's first change, so created_first keeps that change's kind. In
    // a JetBrains save main.css is first removed, so its entry is false.
    if (created_first.emplace(change.path, change.kind == os::ChangeKind::kCreated).second) {
      order.push_back(change.path);
    }
  }
  std::vector<std::string> counted;
  for (const std::string& path : order) {
    if (exists_(path)) {
      vanished_.erase(path);
      counted.push_back(path);
    } else if (created_first[path]) {
      if (vanished_.size() >= kMaxVanished) vanished_.clear();
      vanished_.insert(path);
    } else if (vanished_.erase(path) == 0) {
      counted.push_back(path);
    }
  }
  return counted.empty() ? std::string_view() : BurstMessage(counted);
}

struct FileWatcher::Impl {
  Impl(Options o, OnBurst b)
      : options(std::move(o)), on_burst(std::move(b)), judge([this](const std::string& rel) {
          return os::PathExists(rel.empty() ? options.root : options.root + "/" + rel);
        }) {}

  ~Impl() {
    if (thread.joinable()) {
      // stopping is set before Wake, so Run sees it as soon as Wait returns.
      stopping = true;
      watch->Wake();
      thread.join();
    }
  }

  void WarnOnce() {
    if (warned || !watch->WatchLimitReached()) return;
    warned = true;
    if (options.out) {
      *options.out << "  Warning: the system's limit of inotify watches is reached; changes in "
                      "the folders beyond it are found by polling\n"
                   << std::flush;
    }
  }

  void Run() {
    using Clock = std::chrono::steady_clock;
    std::vector<os::FileChange> burst;
    Clock::time_point last_change{};
    while (!stopping) {
      std::chrono::milliseconds timeout{-1};
      if (!burst.empty()) {
        // With settle 100 ms and the last change 30 ms ago, the wait is 70 ms. Rounding up avoids
        // waking just before the deadline, and a deadline already passed gives 0.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(last_change + options.settle -
                                                                 Clock::now());
        timeout = std::max(left, std::chrono::milliseconds(0));
      }
      std::vector<os::FileChange> seen;
      if (!watch->Wait(timeout, &seen).ok() || stopping) return;
      WarnOnce();
      size_t before = burst.size();
      for (os::FileChange& change : seen) {
        if (!IsIgnoredChange(change.path)) burst.push_back(std::move(change));
      }
      // A new change restarts the settle time; a wake that brought only ignored changes does not.
      if (burst.size() != before) {
        last_change = Clock::now();
        continue;
      }
      if (!burst.empty() && Clock::now() >= last_change + options.settle) {
        std::string_view message = judge.Judge(burst);
        burst.clear();
        if (!message.empty()) on_burst(message);
      }
    }
  }

  Options options;
  OnBurst on_burst;
  BurstJudge judge;  // the watcher thread's
  std::unique_ptr<os::FileWatch> watch;
  std::thread thread;
  std::atomic<bool> stopping{false};
  bool warned = false;
};

Result<std::unique_ptr<FileWatcher>> FileWatcher::Start(Options options, OnBurst on_burst) {
  auto impl = std::make_unique<Impl>(std::move(options), std::move(on_burst));
  os::FileWatchOptions watch_options{.root = impl->options.root,
                                     .skip_folder = IsIgnoredFolder,
                                     .watch_limit = impl->options.watch_limit};
  bool polling = impl->options.poll.count() > 0;
  if (polling) watch_options.poll_interval = impl->options.poll;
  auto watch = polling ? os::StartPollingWatch(std::move(watch_options))
                       : os::StartNotifyingWatch(std::move(watch_options));
  // An error returns before any thread exists, so the Impl's destructor has nothing to join. watch
  // is set before the thread starts because Run and WarnOnce use it.
  if (!watch.ok()) return watch.status();
  impl->watch = std::move(*watch);
  impl->WarnOnce();
  // Run reaches the Impl through this pointer. The Impl keeps its address when impl moves into the
  // FileWatcher, and its destructor joins the thread before its members go.
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->Run(); });
  return std::unique_ptr<FileWatcher>(new FileWatcher(std::move(impl)));
}

FileWatcher::FileWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FileWatcher::~FileWatcher() = default;

size_t FileWatcher::WatchCount() const { return impl_->watch->WatchCount(); }

}  // namespace tevra::web
