#include "web/file_watcher.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "files/project_files.h"

namespace tevra::web {
namespace {

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string_view BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Folders whose contents never reload a page, and which are not watched.
bool IsIgnoredFolder(std::string_view name) { return name == ".git" || name == "node_modules"; }

constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                             IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_ONLYDIR;

}  // namespace

bool IsIgnoredChange(std::string_view rel_path) {
  size_t start = 0;
  while (true) {
    size_t slash = rel_path.find('/', start);
    if (slash == std::string_view::npos) break;
    if (IsIgnoredFolder(rel_path.substr(start, slash - start))) return true;
    start = slash + 1;
  }
  std::string_view name = BaseName(rel_path);
  if (name.starts_with(files::kStorageFileName) || name == files::kLinkFileName ||
      name == files::kEnvFileName) {
    return true;
  }
  return EndsWith(name, ".swp") || EndsWith(name, ".swx") || EndsWith(name, "~") ||
         name.starts_with(".#") || name == "4913";
}

std::string_view BurstMessage(const std::vector<std::string>& changed) {
  for (const std::string& path : changed) {
    if (!EndsWith(path, ".css")) return "reload";
  }
  return changed.empty() ? "reload" : "css";
}

struct FileWatcher::Impl {
  Options options;
  OnBurst on_burst;
  int inotify_fd = -1;
  int stop_fd = -1;
  std::thread thread;
  mutable std::mutex mu;               // guards folders
  std::map<int, std::string> folders;  // watch descriptor -> relative folder ("" = root)
  bool warned = false;

  ~Impl() {
    if (thread.joinable()) {
      uint64_t one = 1;
      (void)!::write(stop_fd, &one, sizeof one);
      thread.join();
    }
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }

  std::string Absolute(const std::string& rel) const {
    return rel.empty() ? options.root : options.root + "/" + rel;
  }

  // Watches `rel` and every folder below it. New files met on the way are
  // added to *changed (a folder moved in or created with content).
  void WatchTree(const std::string& rel, std::vector<std::string>* changed) {
    int wd = inotify_add_watch(inotify_fd, Absolute(rel).c_str(), kEvents);
    if (wd < 0) {
      if ((errno == ENOSPC || errno == ENOMEM) && !warned) {
        warned = true;
        if (options.out) {
          *options.out << "  Warning: the system's limit of inotify watches is reached; changes in "
                          "some folders will not reload the page\n"
                       << std::flush;
        }
      }
      return;
    }
    {
      std::lock_guard lock(mu);
      folders[wd] = rel;
    }
    DIR* dir = opendir(Absolute(rel).c_str());
    if (!dir) return;
    std::vector<std::pair<std::string, bool>> entries;
    while (dirent* e = readdir(dir)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      entries.emplace_back(std::string(name), e->d_type == DT_DIR);
    }
    closedir(dir);
    for (const auto& [name, is_dir] : entries) {
      std::string child = rel.empty() ? name : rel + "/" + name;
      if (is_dir) {
        if (!IsIgnoredFolder(name)) WatchTree(child, changed);
      } else if (changed) {
        changed->push_back(child);
      }
    }
  }

  // Reads the pending events; relevant changed paths go to *changed.
  void Drain(std::vector<std::string>* changed) {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      ssize_t n = ::read(inotify_fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        p += sizeof(inotify_event) + ev->len;
        std::string folder;
        {
          std::lock_guard lock(mu);
          auto it = folders.find(ev->wd);
          if (it == folders.end()) continue;
          folder = it->second;
          if (ev->mask & IN_IGNORED) {
            folders.erase(it);
            continue;
          }
        }
        if (ev->len == 0) continue;  // an event on the folder itself
        std::string name = ev->name;
        std::string rel = folder.empty() ? name : folder + "/" + name;
        if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO))) {
          if (!IsIgnoredFolder(name)) WatchTree(rel, changed);
          continue;
        }
        if (!IsIgnoredChange(rel)) changed->push_back(rel);
      }
    }
  }

  void Run() {
    using Clock = std::chrono::steady_clock;
    std::vector<std::string> burst;
    Clock::time_point last_change{};
    for (;;) {
      int timeout = -1;
      if (!burst.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            last_change + options.settle - Clock::now());
        timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
      }
      pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      int rc = ::poll(fds, 2, timeout);
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0 || (fds[1].revents & POLLIN)) return;
      if (fds[0].revents & POLLIN) {
        size_t before = burst.size();
        Drain(&burst);
        if (burst.size() != before) last_change = Clock::now();
        continue;
      }
      if (!burst.empty() && Clock::now() >= last_change + options.settle) {
        on_burst(BurstMessage(burst));
        burst.clear();
      }
    }
  }
};

Result<std::unique_ptr<FileWatcher>> FileWatcher::Start(Options options, OnBurst on_burst) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->on_burst = std::move(on_burst);
  impl->inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl->inotify_fd < 0) return ErrnoStatus("inotify_init1", errno);
  impl->stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->stop_fd < 0) return ErrnoStatus("eventfd", errno);
  impl->WatchTree("", nullptr);
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->Run(); });
  return std::unique_ptr<FileWatcher>(new FileWatcher(std::move(impl)));
}

FileWatcher::FileWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FileWatcher::~FileWatcher() = default;

size_t FileWatcher::WatchCount() const {
  std::lock_guard lock(impl_->mu);
  return impl_->folders.size();
}

}  // namespace tevra::web
