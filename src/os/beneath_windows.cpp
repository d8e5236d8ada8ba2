// Opening beneath a folder on Windows. Windows has no openat: the name is
// opened (links and junctions followed by the system) and the final path
// of the opened file, which GetFinalPathNameByHandleW reports with every
// link, junction and short name resolved, must lie inside the folder's own
// final path. Names Windows would open as something else are refused
// before anything is opened (os/names.h).
#ifdef _WIN32

#include <windows.h>

#include <cerrno>
#include <vector>

#include "base/text.h"
#include "os/beneath.h"
#include "os/names.h"
#include "os/windows_text.h"

namespace tevra::os {
namespace {

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AsciiLower(a) == AsciiLower(b);
}

// The names of `rel` with "." dropped and ".." taken back, or the errno
// that refuses it: EXDEV for a ".." above the folder, ENOENT for a name
// Windows would not open as the file it spells.
int CleanNames(std::string_view rel, std::vector<std::string_view>* names) {
  size_t start = 0;
  while (start <= rel.size()) {
    size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) slash = rel.size();
    std::string_view name = rel.substr(start, slash - start);
    start = slash + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (names->empty()) return EXDEV;
      names->pop_back();
      continue;
    }
    if (!IsAcceptableWindowsName(name)) return ENOENT;
    names->push_back(name);
  }
  return 0;
}

std::string Join(const std::string& root, const std::vector<std::string_view>& names,
                 size_t count) {
  std::string path = root;
  for (size_t i = 0; i < count; ++i) {
    if (path.empty() || path.back() != '/') path += '/';
    path += names[i];
  }
  return path;
}

// The part of `real` below `root` ("/" for the folder itself), compared
// without regard to ASCII case as NTFS does; false when outside.
bool BelowRoot(const std::string& root, const std::string& real, std::string* below) {
  if (SameNameIgnoringCase(real, root)) {
    *below = "/";
    return true;
  }
  std::string prefix = root.back() == '/' ? root : root + "/";
  if (real.size() <= prefix.size() ||
      !SameNameIgnoringCase(real.substr(0, prefix.size()), prefix)) {
    return false;
  }
  *below = "/" + real.substr(prefix.size());
  return true;
}

// Whether a link or junction sits on the way to the missing `path`'s
// folder, or at `path` itself: creating through it would create elsewhere.
bool LinkOnTheWay(const std::string& root, const std::vector<std::string_view>& names) {
  std::string parent = Join(root, names, names.size() - 1);
  HANDLE h = CreateFileW(WindowsPath(parent).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return true;
  std::string final_parent = FinalPathOf(h);
  CloseHandle(h);
  if (!SameNameIgnoringCase(final_parent, parent)) return true;
  // A dangling link at the name itself.
  return GetFileAttributesW(WindowsPath(Join(root, names, names.size())).c_str()) !=
         INVALID_FILE_ATTRIBUTES;
}

}  // namespace

Folder::Folder(const std::string& path) {
  HANDLE h = CreateFileW(WindowsPath(path.empty() ? "." : path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error_ = ErrnoFromWindows(GetLastError());
    return;
  }
  File dir(h);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    error_ = ErrnoFromWindows(GetLastError());
    return;
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error_ = ENOTDIR;
    return;
  }
  real_ = FinalPathOf(h);
  if (real_.empty()) {
    error_ = ErrnoFromWindows(GetLastError());
    return;
  }
  // "C:/" keeps its slash; any other folder has none at the end.
  if (real_.size() > 3 && real_.back() == '/') real_.pop_back();
  dir_ = std::move(dir);
}

Opened Folder::Open(std::string_view rel, unsigned flags, RefuseBelow refuse, unsigned mode) const {
  if (!dir_.valid()) return {File(), error_};
  std::vector<std::string_view> names;
  if (int err = CleanNames(rel, &names); err != 0) return {File(), err};
  const std::string path = Join(real_, names, names.size());

  Opened opened = OpenPath(path, flags & ~kOpenCreate, mode);
  if (opened.error == ENOENT && (flags & kOpenCreate) && !names.empty()) {
    // Created only by its own name, never through a link.
    if (LinkOnTheWay(real_, names)) return {File(), ENOENT};
    opened = OpenPath(path, flags, mode);
  }
  if (!opened.file.valid()) return opened;

  std::string below;
  if (!BelowRoot(real_, FinalPathOf(opened.file.get()), &below)) return {File(), EXDEV};
  // A short name is not a way to a file: only the name on disk opens it.
  for (std::string_view name : names) {
    if (!LooksLikeShortName(name)) continue;
    bool on_disk = false;
    for (size_t start = 1; start <= below.size();) {
      size_t slash = below.find('/', start);
      if (slash == std::string::npos) slash = below.size();
      on_disk = on_disk || SameNameIgnoringCase(below.substr(start, slash - start), name);
      start = slash + 1;
    }
    if (!on_disk) return {File(), ENOENT};
  }
  // The name on disk may differ from the name asked for (case, links,
  // short names): always judge the one on disk.
  if (refuse != nullptr && refuse(below)) return {File(), ENOENT};
  return opened;
}

int Folder::Probe(std::string_view rel, RefuseBelow refuse) const {
  return Open(rel, 0, refuse).error;
}

}  // namespace tevra::os

#endif  // _WIN32
