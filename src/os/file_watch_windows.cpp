// Watching on Windows: one ReadDirectoryChangesW over the whole tree, and the
// folder reads polling uses.
#ifdef _WIN32

#include <windows.h>

#include <map>

#include "os/file_watch.h"

namespace tevra::os {
namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8(const wchar_t* wide, size_t length) {
  if (length == 0) return {};
  int n =
      WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

Status LastErrorStatus(std::string_view what) {
  return Status::Error(std::string(what) + ": error " + std::to_string(GetLastError()));
}

// 100-nanosecond ticks since 1601, as nanoseconds since 1970.
int64_t UnixNanos(const FILETIME& t) {
  constexpr int64_t kTicksTo1970 = 116444736000000000;
  int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  return (ticks - kTicksTo1970) * 100;
}

// The last component of a '/'-separated relative path.
std::string_view BaseName(std::string_view rel) { return rel.substr(rel.rfind('/') + 1); }

bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                          FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE |
                          FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_CREATION;

class WindowsWatch final : public FileWatch {
 public:
  explicit WindowsWatch(FileWatchOptions options) : options_(std::move(options)) {}

  ~WindowsWatch() override {
    if (folder_ != INVALID_HANDLE_VALUE) {
      if (pending_) {
        CancelIoEx(folder_, &overlapped_);
        DWORD bytes = 0;
        GetOverlappedResult(folder_, &overlapped_, &bytes, TRUE);
      }
      CloseHandle(folder_);
    }
    if (overlapped_.hEvent) CloseHandle(overlapped_.hEvent);
    if (wake_) CloseHandle(wake_);
  }

  Status Init() {
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    overlapped_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!wake_ || !overlapped_.hEvent) return LastErrorStatus("CreateEvent");
    folder_ =
        CreateFileW(Wide(options_.root).c_str(), FILE_LIST_DIRECTORY,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    // A root that cannot be opened is watched as an empty one.
    if (folder_ == INVALID_HANDLE_VALUE) return Status::OK();
    if (Status s = Issue(); !s.ok()) return s;
    TouchFolders(options_.root);
    return Status::OK();
  }

  Status Wait(std::chrono::milliseconds timeout, std::vector<FileChange>* changes) override {
    HANDLE handles[2] = {wake_, overlapped_.hEvent};
    DWORD count = pending_ ? 2 : 1;
    DWORD wait_ms = timeout.count() < 0 ? INFINITE
                    : timeout.count() >= static_cast<int64_t>(INFINITE - 1)
                        ? INFINITE - 1
                        : static_cast<DWORD>(timeout.count());
    DWORD rc = WaitForMultipleObjects(count, handles, FALSE, wait_ms);
    if (rc == WAIT_FAILED) return LastErrorStatus("WaitForMultipleObjects");
    if (rc != WAIT_OBJECT_0 + 1) return Status::OK();  // woken, or the time is up
    DWORD bytes = 0;
    pending_ = false;
    if (!GetOverlappedResult(folder_, &overlapped_, &bytes, FALSE)) {
      return LastErrorStatus("ReadDirectoryChangesW");
    }
    if (bytes == 0) {
      // The system's buffer overflowed: the root as changed stands for all.
      changes->push_back({"", ChangeKind::kModified});
    } else {
      Parse(bytes, changes);
    }
    return Issue();
  }

  void Wake() override { SetEvent(wake_); }

  size_t WatchCount() const override { return folder_ != INVALID_HANDLE_VALUE ? 1 : 0; }

  bool WatchLimitReached() const override { return false; }

 private:
  Status Issue() {
    ResetEvent(overlapped_.hEvent);
    if (!ReadDirectoryChangesW(folder_, buffer_, sizeof buffer_, TRUE, kFilter, nullptr,
                               &overlapped_, nullptr)) {
      return LastErrorStatus("ReadDirectoryChangesW");
    }
    pending_ = true;
    return Status::OK();
  }

  // Opens every folder below `folder` once. Windows watches the whole tree
  // without it; Wine follows a folder that existed before the watch began
  // only once a handle to it has been opened.
  void TouchFolders(const std::string& folder) {
    Result<std::vector<StampedEntry>> entries = ReadFolder(folder);
    if (!entries.ok()) return;
    for (const StampedEntry& e : *entries) {
      if (!e.is_folder || (options_.skip_folder && options_.skip_folder(e.name))) continue;
      const std::string path = folder + "/" + e.name;
      HANDLE h = CreateFileW(Wide(path).c_str(), FILE_LIST_DIRECTORY,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      TouchFolders(path);
    }
  }

  // Reports every file below the folder `rel` as created, leaving out the
  // folders that are not watched.
  void ReportFiles(const std::string& rel, std::vector<FileChange>* changes) {
    Result<std::vector<StampedEntry>> entries = ReadFolder(options_.root + "/" + rel);
    if (!entries.ok()) return;
    for (const StampedEntry& e : *entries) {
      std::string child = rel + "/" + e.name;
      if (!e.is_folder) {
        changes->push_back({std::move(child), ChangeKind::kCreated});
      } else if (!options_.skip_folder || !options_.skip_folder(e.name)) {
        ReportFiles(child, changes);
      }
    }
  }

  // True when a folder on the way to `rel` is one that is not watched.
  bool InSkippedFolder(const std::string& rel) const {
    if (!options_.skip_folder) return false;
    size_t start = 0;
    for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', start)) {
      if (options_.skip_folder(std::string_view(rel).substr(start, slash - start))) return true;
      start = slash + 1;
    }
    return false;
  }

  void Parse(DWORD bytes, std::vector<FileChange>* changes) {
    const char* p = reinterpret_cast<const char*>(buffer_);
    const char* end = p + bytes;
    while (p < end) {
      const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(p);
      std::string rel = Utf8(info->FileName, info->FileNameLength / sizeof(wchar_t));
      for (char& c : rel) {
        if (c == '\\') c = '/';
      }
      ChangeKind kind = ChangeKind::kModified;
      switch (info->Action) {
        case FILE_ACTION_ADDED:
        case FILE_ACTION_RENAMED_NEW_NAME:
          kind = ChangeKind::kCreated;
          break;
        case FILE_ACTION_REMOVED:
        case FILE_ACTION_RENAMED_OLD_NAME:
          kind = ChangeKind::kRemoved;
          break;
        default:
          break;
      }
      // A folder is "modified" whenever an entry in it comes or goes; its
      // entries are reported themselves. A folder that appears is reported
      // by the files it holds, as with inotify: one moved in with its files
      // brings no event for them.
      const bool is_folder = kind != ChangeKind::kRemoved && IsFolder(options_.root + "/" + rel);
      if (InSkippedFolder(rel)) {
        // Nothing under a folder that is not watched.
      } else if (is_folder && kind == ChangeKind::kCreated) {
        if (!options_.skip_folder || !options_.skip_folder(BaseName(rel))) {
          ReportFiles(rel, changes);
        }
      } else if (!is_folder) {
        changes->push_back({std::move(rel), kind});
      }
      if (info->NextEntryOffset == 0) break;
      p += info->NextEntryOffset;
    }
  }

  const FileWatchOptions options_;
  HANDLE folder_ = INVALID_HANDLE_VALUE;
  HANDLE wake_ = nullptr;
  OVERLAPPED overlapped_{};
  bool pending_ = false;
  alignas(DWORD) char buffer_[64 * 1024];
};

}  // namespace

bool PathExists(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Result<std::vector<StampedEntry>> ReadFolder(const std::string& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(Wide(path + "/*").c_str(), FindExInfoBasic, &data,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return LastErrorStatus("FindFirstFileExW");
  std::vector<StampedEntry> entries;
  do {
    const wchar_t* name = data.cFileName;
    if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
    StampedEntry entry;
    entry.name = Utf8(name, wcslen(name));
    // A junction or link to a folder is not walked into, as on POSIX.
    entry.is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                      !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    entry.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    entry.mtime_ns = UnixNanos(data.ftLastWriteTime);
    // No file identity without opening each file; a file renamed over
    // another still shows as a change, by the writer's modification time.
    entry.id = 0;
    entries.push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return entries;
}

// Listing gives every entry's stamp at once, cheaper than opening each.
Result<std::vector<StampedEntry>> ReadStamps(const std::string& path,
                                             const std::vector<StampedEntry>& known) {
  Result<std::vector<StampedEntry>> listed = ReadFolder(path);
  if (!listed.ok()) return listed.status();
  std::map<std::string, StampedEntry*> by_name;
  for (StampedEntry& e : *listed) by_name[e.name] = &e;
  std::vector<StampedEntry> entries;
  entries.reserve(known.size());
  for (const StampedEntry& k : known) {
    auto it = by_name.find(k.name);
    if (it != by_name.end()) entries.push_back(std::move(*it->second));
  }
  return entries;
}

Result<std::unique_ptr<FileWatch>> StartNotifyingWatch(FileWatchOptions options) {
  auto watch = std::make_unique<WindowsWatch>(std::move(options));
  if (Status s = watch->Init(); !s.ok()) return s;
  return std::unique_ptr<FileWatch>(std::move(watch));
}

}  // namespace tevra::os

#endif  // _WIN32
