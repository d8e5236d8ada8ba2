// Watching on Linux (inotify) and the folder reads polling uses on every
// POSIX system. Other POSIX systems poll: that is the code macOS and the BSDs
// would compile until they get kqueue or FSEvents.
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/file_watch.h"
#include "os/file_watch_internal.h"

#if defined(__linux__) && !TEVRA_PORTABLE_POSIX
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>
#include <mutex>
#endif

namespace tevra::os {

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

namespace {

// The stamp of `name` in the folder `fd`; false when it is gone.
bool StatEntry(int fd, const char* name, FolderEntry* entry) {
  struct stat st {};
  if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  entry->name = name;
  entry->is_folder = S_ISDIR(st.st_mode);
  entry->size = static_cast<uint64_t>(st.st_size);
#if defined(__APPLE__)
  const timespec& mtime = st.st_mtimespec;
#else
  const timespec& mtime = st.st_mtim;
#endif
  entry->mtime_ns = static_cast<int64_t>(mtime.tv_sec) * 1000000000 + mtime.tv_nsec;
  entry->id = static_cast<uint64_t>(st.st_ino);
  return true;
}

}  // namespace

Result<std::vector<FolderEntry>> ReadFolder(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return ErrnoStatus("opendir", errno);
  std::vector<FolderEntry> entries;
  const int fd = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    FolderEntry entry;
    // An entry removed since readdir named it is simply not there.
    if (StatEntry(fd, name, &entry)) entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return entries;
}

Result<std::vector<FolderEntry>> ReadStamps(const std::string& path,
                                            const std::vector<FolderEntry>& known) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrnoStatus("open", errno);
  std::vector<FolderEntry> entries;
  entries.reserve(known.size());
  for (const FolderEntry& k : known) {
    FolderEntry entry;
    if (StatEntry(fd, k.name.c_str(), &entry)) entries.push_back(std::move(entry));
  }
  ::close(fd);
  return entries;
}

#if defined(__linux__) && !TEVRA_PORTABLE_POSIX

namespace {

constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                             IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_ONLYDIR;

ChangeKind KindOf(uint32_t mask) {
  if (mask & (IN_CREATE | IN_MOVED_TO)) return ChangeKind::kCreated;
  if (mask & (IN_DELETE | IN_MOVED_FROM)) return ChangeKind::kRemoved;
  return ChangeKind::kModified;
}

// One inotify watch per folder. Folders beyond the system's watch limit are
// handed to a TreePoll and compared every poll interval instead.
class InotifyWatch final : public FileWatch {
 public:
  explicit InotifyWatch(FileWatchOptions options)
      : options_(std::move(options)), unwatched_(options_.root, options_.skip_folder) {}

  ~InotifyWatch() override {
    if (inotify_fd_ >= 0) ::close(inotify_fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }

  Status Init() {
    inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd_ < 0) return ErrnoStatus("inotify_init1", errno);
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) return ErrnoStatus("eventfd", errno);
    WatchTree("", nullptr);
    next_poll_ = Clock::now() + options_.poll_interval;
    return Status::OK();
  }

  Status Wait(std::chrono::milliseconds timeout, std::vector<FileChange>* changes) override {
    Clock::time_point now = Clock::now();
    Clock::time_point until = timeout.count() < 0 ? Clock::time_point::max() : now + timeout;
    if (!unwatched_.empty()) until = std::min(until, next_poll_);
    int wait_ms = -1;
    if (until != Clock::time_point::max()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
      wait_ms = static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
    }
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int rc = ::poll(fds, 2, wait_ms);
    if (rc < 0 && errno != EINTR) return ErrnoStatus("poll", errno);
    if (rc > 0 && (fds[1].revents & POLLIN)) {
      uint64_t count = 0;
      (void)!::read(wake_fd_, &count, sizeof count);
      return Status::OK();
    }
    if (rc > 0 && (fds[0].revents & POLLIN)) Drain(changes);
    if (!unwatched_.empty() && Clock::now() >= next_poll_) {
      unwatched_.Compare(changes);
      next_poll_ = Clock::now() + options_.poll_interval;
    }
    return Status::OK();
  }

  void Wake() override {
    uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }

  size_t WatchCount() const override {
    std::lock_guard lock(mu_);
    return folders_.size();
  }

  bool WatchLimitReached() const override { return limit_reached_; }

 private:
  using Clock = std::chrono::steady_clock;

  std::string Absolute(const std::string& rel) const {
    return rel.empty() ? options_.root : options_.root + "/" + rel;
  }

  bool Skipped(std::string_view name) const {
    return options_.skip_folder && options_.skip_folder(name);
  }

  // Watches `rel` and every folder below it. Files met on the way are
  // reported to *created (a folder moved in or created with content). A
  // folder the system will not watch any more is polled with all below it.
  void WatchTree(const std::string& rel, std::vector<FileChange>* created) {
    int wd = -1;
    if (options_.watch_limit == 0 || WatchCount() < options_.watch_limit) {
      wd = inotify_add_watch(inotify_fd_, Absolute(rel).c_str(), kEvents);
    } else {
      errno = ENOSPC;
    }
    if (wd < 0) {
      if (errno == ENOSPC || errno == ENOMEM) {
        limit_reached_ = true;
        unwatched_.Add(rel, created);
      }
      return;
    }
    {
      std::lock_guard lock(mu_);
      folders_[wd] = rel;
    }
    Result<std::vector<FolderEntry>> entries = ReadFolder(Absolute(rel));
    if (!entries.ok()) return;
    for (const FolderEntry& e : *entries) {
      std::string child = rel.empty() ? e.name : rel + "/" + e.name;
      if (e.is_folder) {
        if (!Skipped(e.name)) WatchTree(child, created);
      } else if (created) {
        created->push_back({std::move(child), ChangeKind::kCreated});
      }
    }
  }

  void Drain(std::vector<FileChange>* changes) {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      ssize_t n = ::read(inotify_fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        p += sizeof(inotify_event) + ev->len;
        if (ev->mask & IN_Q_OVERFLOW) {
          // Events were lost: the root as changed stands for all of them.
          changes->push_back({"", ChangeKind::kModified});
          continue;
        }
        std::string folder;
        {
          std::lock_guard lock(mu_);
          auto it = folders_.find(ev->wd);
          if (it == folders_.end()) continue;
          folder = it->second;
          if (ev->mask & IN_IGNORED) {
            folders_.erase(it);
            continue;
          }
        }
        if (ev->len == 0) continue;  // an event on the folder itself
        std::string name = ev->name;
        std::string rel = folder.empty() ? name : folder + "/" + name;
        if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO))) {
          if (!Skipped(name)) WatchTree(rel, changes);
          continue;
        }
        changes->push_back({std::move(rel), KindOf(ev->mask)});
      }
    }
  }

  const FileWatchOptions options_;
  int inotify_fd_ = -1;
  int wake_fd_ = -1;
  mutable std::mutex mu_;               // guards folders_
  std::map<int, std::string> folders_;  // watch descriptor -> relative folder ("" = root)
  std::atomic<bool> limit_reached_{false};
  TreePoll unwatched_;  // the folders beyond the watch limit
  Clock::time_point next_poll_;
};

}  // namespace

Result<std::unique_ptr<FileWatch>> StartNotifyingWatch(FileWatchOptions options) {
  auto watch = std::make_unique<InotifyWatch>(std::move(options));
  if (Status s = watch->Init(); !s.ok()) return s;
  return std::unique_ptr<FileWatch>(std::move(watch));
}

#else

Result<std::unique_ptr<FileWatch>> StartNotifyingWatch(FileWatchOptions options) {
  return StartPollingWatch(std::move(options));
}

#endif

}  // namespace tevra::os

#endif  // !_WIN32
