// Polling, on any system: the tree walk and its comparison, and the polling
// watcher built on them.
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "os/file_watch.h"
#include "os/file_watch_internal.h"

namespace tevra::os {
namespace {

std::string Child(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

void Report(std::vector<FileChange>* changes, std::string path, ChangeKind kind) {
  if (changes) changes->push_back({std::move(path), kind});
}

}  // namespace

TreePoll::TreePoll(std::string root, std::function<bool(std::string_view)> skip_folder)
    : root_(std::move(root)), skip_folder_(std::move(skip_folder)) {}

std::string TreePoll::Absolute(const std::string& rel) const {
  return rel.empty() ? root_ : root_ + "/" + rel;
}

void TreePoll::Add(const std::string& rel, std::vector<FileChange>* created) {
  subtrees_.insert(rel);
  Walk(rel, created);
}

void TreePoll::Compare(std::vector<FileChange>* changes) {
  ++walks_;
  walk_started_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  for (const std::string& rel : subtrees_) Walk(rel, changes);
}

// Listing a folder costs more than reading its entries' stamps by name, and
// a folder's modification time moves whenever an entry comes, goes or is
// renamed. So a folder whose own stamp has not moved is not listed again,
// except where the time stamp could hide a change: while it is recent
// enough that a second change could still share it (file systems keep
// times in steps of up to two seconds), and on every tenth walk, which
// bounds what a file system that keeps folder times loosely could hide.
bool TreePoll::ListingKept(const FolderEntry& was, const FolderEntry& is) const {
  constexpr int64_t kCoarsestStepNs = int64_t{2} * 1000 * 1000 * 1000;
  constexpr uint64_t kListEvery = 10;
  return was.mtime_ns == is.mtime_ns && was.id == is.id && walks_ % kListEvery != 0 &&
         is.mtime_ns < walk_started_ns_ - kCoarsestStepNs;
}

void TreePoll::Walk(const std::string& rel, std::vector<FileChange>* changes, bool unchanged) {
  auto known = folders_.find(rel);
  if (known == folders_.end()) unchanged = false;
  Result<std::vector<FolderEntry>> read =
      unchanged ? ReadStamps(Absolute(rel), known->second) : ReadFolder(Absolute(rel));
  if (!read.ok()) {
    // Gone, or no longer readable: what it held is gone for the pages too.
    if (known != folders_.end()) Forget(rel, changes);
    return;
  }
  std::vector<FolderEntry> now = std::move(*read);
  if (!unchanged) {
    std::erase_if(now, [&](const FolderEntry& e) {
      return e.is_folder && skip_folder_ && skip_folder_(e.name);
    });
    std::sort(now.begin(), now.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  }
  std::vector<FolderEntry> before;
  if (known != folders_.end()) before = std::move(known->second);

  auto gone = [&](const FolderEntry& e) {
    if (e.is_folder) {
      Forget(Child(rel, e.name), changes);
    } else {
      Report(changes, Child(rel, e.name), ChangeKind::kRemoved);
    }
  };
  auto appeared = [&](const FolderEntry& e) {
    if (e.is_folder) {
      Walk(Child(rel, e.name), changes);
    } else {
      Report(changes, Child(rel, e.name), ChangeKind::kCreated);
    }
  };
  size_t i = 0, j = 0;
  while (i < before.size() || j < now.size()) {
    if (j == now.size() || (i < before.size() && before[i].name < now[j].name)) {
      gone(before[i++]);
    } else if (i == before.size() || now[j].name < before[i].name) {
      appeared(now[j++]);
    } else {
      const FolderEntry& was = before[i++];
      const FolderEntry& is = now[j++];
      if (was.is_folder != is.is_folder) {
        gone(was);
        appeared(is);
      } else if (is.is_folder) {
        Walk(Child(rel, is.name), changes, ListingKept(was, is));
      } else if (!was.SameStamp(is)) {
        Report(changes, Child(rel, is.name), ChangeKind::kModified);
      }
    }
  }
  folders_[rel] = std::move(now);
}

void TreePoll::Forget(const std::string& rel, std::vector<FileChange>* changes) {
  auto known = folders_.find(rel);
  if (known == folders_.end()) return;
  std::vector<FolderEntry> entries = std::move(known->second);
  folders_.erase(known);
  for (const FolderEntry& e : entries) {
    if (e.is_folder) {
      Forget(Child(rel, e.name), changes);
    } else {
      Report(changes, Child(rel, e.name), ChangeKind::kRemoved);
    }
  }
}

namespace {

class PollingWatch final : public FileWatch {
 public:
  explicit PollingWatch(const FileWatchOptions& options)
      : interval_(std::max(options.poll_interval, std::chrono::milliseconds(1))),
        poll_(options.root, options.skip_folder) {
    poll_.Add("", nullptr);
    next_ = Clock::now() + interval_;
  }

  Status Wait(std::chrono::milliseconds timeout, std::vector<FileChange>* changes) override {
    std::unique_lock lock(mu_);
    Clock::time_point until = next_;
    if (timeout.count() >= 0) until = std::min(until, Clock::now() + timeout);
    cv_.wait_until(lock, until, [&] { return woken_; });
    if (woken_) {
      woken_ = false;
      return Status::OK();
    }
    Clock::time_point now = Clock::now();
    if (now >= next_) {
      poll_.Compare(changes);
      // The next walk is an interval after this one began, or at once when
      // the walk took longer than that.
      next_ = std::max(next_ + interval_, now);
    }
    return Status::OK();
  }

  void Wake() override {
    std::lock_guard lock(mu_);
    woken_ = true;
    cv_.notify_all();
  }

  size_t WatchCount() const override {
    std::lock_guard lock(mu_);
    return poll_.FolderCount();
  }

  bool WatchLimitReached() const override { return false; }

 private:
  using Clock = std::chrono::steady_clock;
  const std::chrono::milliseconds interval_;
  mutable std::mutex mu_;  // guards all below
  std::condition_variable cv_;
  bool woken_ = false;
  Clock::time_point next_;
  TreePoll poll_;
};

}  // namespace

Result<std::unique_ptr<FileWatch>> StartPollingWatch(FileWatchOptions options) {
  return std::unique_ptr<FileWatch>(std::make_unique<PollingWatch>(options));
}

}  // namespace tevra::os
