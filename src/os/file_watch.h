// Following the changes under a folder: the system's change notifications
// (inotify on Linux, ReadDirectoryChangesW on Windows) or polling, which
// compares each file's size, modification time and identity with the last
// walk and works on any file system, including those that send no
// notifications (network shares, WSL2's /mnt/c, bind mounts from another
// system). Backends report raw changes; deciding what a change means is the
// caller's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace tevra::os {

enum class ChangeKind {
  kCreated,   // appeared: created, or renamed or moved to this name
  kModified,  // its content or attributes changed
  kRemoved,   // deleted, or renamed or moved away from this name
};

struct FileChange {
  std::string path;  // relative to the root, '/'-separated; "" for the root itself
  ChangeKind kind = ChangeKind::kModified;

  bool operator==(const FileChange&) const = default;
};

struct FileWatchOptions {
  std::string root;  // absolute folder path
  // True for a folder name (one path component) whose folder is neither
  // watched nor walked: nothing in it is ever reported.
  std::function<bool(std::string_view name)> skip_folder;
  // How often polling compares the tree; the notifying backend polls at this
  // interval the folders the system would not let it watch.
  std::chrono::milliseconds poll_interval{500};
  // A test seam for the notifying backend: it behaves as if the system's
  // watch limit were reached after this many folders. 0: the system's limit.
  size_t watch_limit = 0;
};

class FileWatch {
 public:
  virtual ~FileWatch() = default;

  // Waits until changes are seen, `timeout` has passed (a negative timeout
  // waits without limit) or Wake is called, and appends the changes to
  // *changes, in the order seen. A folder that appears is reported by each
  // file in it (and by what is written in it later, which may report a
  // file twice); a folder that goes away by its own path
  // (notifications) or by each file it held (polling). When the system lost
  // events, the root ("") stands for them. Errors are the system's and end
  // the watching.
  virtual Status Wait(std::chrono::milliseconds timeout, std::vector<FileChange>* changes) = 0;
  // Makes the Wait in progress, or else the next one, return at once. Safe
  // from any thread.
  virtual void Wake() = 0;
  // The folders followed now: one per folder for inotify and polling, one
  // for the whole tree with ReadDirectoryChangesW.
  virtual size_t WatchCount() const = 0;
  // True once the system's watch limit left some folders unwatched; those
  // are polled from then on.
  virtual bool WatchLimitReached() const = 0;
};

// The system's notifying watcher over options.root: inotify on Linux (each
// folder one watch, folders created later too), ReadDirectoryChangesW on
// Windows; on other systems the polling watcher. A root that cannot be
// watched is not an error: nothing is reported until it exists, and
// WatchCount is 0. Errors: the system's, naming the call
// ("inotify_init1: <reason>").
Result<std::unique_ptr<FileWatch>> StartNotifyingWatch(FileWatchOptions options);

// The polling watcher over options.root, on any system: the first walk only
// records the tree, each later one (every options.poll_interval, at most
// one per Wait) reports what differs from the walk before.
Result<std::unique_ptr<FileWatch>> StartPollingWatch(FileWatchOptions options);

// True when `path` (absolute) names an existing file or folder.
bool PathExists(const std::string& path);

// One entry of a folder, with what polling compares.
struct StampedEntry {
  std::string name;
  bool is_folder = false;  // a folder itself, not a link to one
  uint64_t size = 0;
  int64_t mtime_ns = 0;  // nanoseconds where the system has them
  uint64_t id = 0;       // inode; 0 where the system gives none cheaply

  bool SameStamp(const StampedEntry& o) const {
    return is_folder == o.is_folder && size == o.size && mtime_ns == o.mtime_ns && id == o.id;
  }
};

// The entries of the folder `path` (absolute), without "." and "..", in no
// particular order. Errors: the system's, naming the call.
Result<std::vector<StampedEntry>> ReadFolder(const std::string& path);

// The entries of the folder `path` named in `known`, read again, in the
// order of `known`; those gone since are left out. Where reading a name's
// stamp costs more than listing the folder (Windows), the folder is listed
// and only the known names kept. Errors: the system's, naming the call.
Result<std::vector<StampedEntry>> ReadStamps(const std::string& path,
                                             const std::vector<StampedEntry>& known);

}  // namespace tevra::os
