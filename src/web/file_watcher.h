// Watches the served folder for edits, for live reload: every folder of the
// tree gets one inotify watch (folders created later too), and each burst of
// changes, once nothing more has changed for the settle time, is reported
// once as the message open pages should act on.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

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

class FileWatcher {
 public:
  struct Options {
    std::string root;  // absolute folder path
    std::chrono::milliseconds settle{100};
    // Where the one warning about the system's watch limit goes.
    std::ostream* out = nullptr;
  };
  // Called on the watcher's own thread with BurstMessage of the burst.
  using OnBurst = std::function<void(std::string_view message)>;

  // Starts watching. Errors: "inotify_init1: <reason>". Running out of
  // watches is not an error: one "  Warning: " line goes to options.out and
  // the folders already watched stay watched.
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
