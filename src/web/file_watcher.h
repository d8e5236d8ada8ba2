// Watches the served folder for edits, for live reload: the system's change
// notifications (every folder of the tree, folders created later too) or,
// with a poll interval, polling. Each burst of changes, once nothing more has
// changed for the settle time, is reported once as the message open pages
// should act on.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "os/file_watch.h"

namespace tevra::web {

// True for changes that never reload a page: the mock's storage file and its
// side files (a POST to the mock writes them), ".tevra", ".env" (the page
// settings are fixed at start), anything under ".git/" or "node_modules/",
// and editor scratch files ("*.swp", "*.swx", "*~", ".#*", "4913").
// `rel_path` is '/'-separated and relative to the root.
bool IsIgnoredChange(std::string_view rel_path);

// "css" when every changed path ends in ".css" (pages re-fetch their
// stylesheets), otherwise "reload".
std::string_view BurstMessage(const std::vector<std::string>& changed);

// Judges settled bursts by the names that exist once they have settled, so
// that an editor's rename-style save (a temporary name written, then renamed
// over the file; the old file renamed aside and deleted) counts as an edit
// of the file alone. A path of the burst counts when it exists now, or when
// it existed before the burst and is gone (a deleted page). A name that
// appeared and vanished within a burst never counts, nor does its removal
// reported in a later burst (polling can see a temporary name on one walk
// and its removal on the next).
class BurstJudge {
 public:
  // `exists` tells whether a root-relative path exists now.
  explicit BurstJudge(std::function<bool(const std::string& rel_path)> exists);

  // BurstMessage of the paths that count, or "" when none does.
  std::string_view Judge(const std::vector<os::FileChange>& burst);

 private:
  std::function<bool(const std::string&)> exists_;
  std::set<std::string> vanished_;  // temporary names gone before their burst settled
};

class FileWatcher {
 public:
  struct Options {
    std::string root;  // absolute folder path
    std::chrono::milliseconds settle{100};
    // Where the one warning about the system's watch limit goes.
    std::ostream* out = nullptr;
    // Zero: the system's change notifications. Otherwise the tree is polled
    // at this interval.
    std::chrono::milliseconds poll{0};
    // A test seam: the notifying watcher acts as if the system's limit of
    // watches were reached after this many folders. 0: the system's limit.
    size_t watch_limit = 0;
  };
  // Called on the watcher's own thread with the message of the burst.
  using OnBurst = std::function<void(std::string_view message)>;

  // Starts watching. Errors: the system's ("inotify_init1: <reason>").
  // Running out of watches is not an error: one "  Warning: " line goes to
  // options.out, and the folders that could not be watched are polled.
  static Result<std::unique_ptr<FileWatcher>> Start(Options options, OnBurst on_burst);

  ~FileWatcher();  // stops and joins the thread
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // The number of folders watched now.
  size_t WatchCount() const;

  struct Impl;

 private:
  explicit FileWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tevra::web
