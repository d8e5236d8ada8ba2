#include "files/scanner.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "files/mime_types.h"
#include "files/project_files.h"

namespace tevra::files {
namespace {

// Lexical clean of an absolute path: no "." or ".." elements, no repeated
// or trailing slashes.
std::string CleanAbsolute(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  if (parts.empty()) return "/";
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out;
}

struct Entry {
  std::string name;
  unsigned char type;
};

class Walker {
 public:
  Walker(ScanResult* out, const IgnoreRules* ignore, std::string real_root)
      : out_(out), ignore_(ignore), real_root_(std::move(real_root)) {}

  // Visits the folder `abs` whose path below the root is `rel` ("" for the
  // root itself, else ending in '/').
  void Walk(const std::string& abs, const std::string& rel) {
    DIR* dir = opendir(abs.c_str());
    if (dir == nullptr) {
      out_->incomplete = true;
      return;
    }
    std::vector<Entry> entries;
    for (;;) {
      errno = 0;
      struct dirent* d = readdir(dir);
      if (d == nullptr) {
        // A folder that fails part-way keeps what it listed so far.
        if (errno != 0) out_->incomplete = true;
        break;
      }
      std::string_view name = d->d_name;
      if (name == "." || name == "..") continue;
      entries.push_back(Entry{std::string(name), d->d_type});
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });

    std::string child_abs = abs;
    if (child_abs.back() != '/') child_abs += '/';
    const size_t abs_len = child_abs.size();
    for (Entry& e : entries) {
      child_abs.resize(abs_len);
      child_abs += e.name;
      unsigned char type = e.type;
      if (type == DT_UNKNOWN) {
        // Some file systems do not say what an entry is; only then is a
        // status read, and without following links.
        struct stat st;
        if (lstat(child_abs.c_str(), &st) != 0) {
          out_->incomplete = true;
          continue;
        }
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
      std::string child_rel = rel + e.name;
      if (ignore_ != nullptr && ignore_->Excluded(child_rel, type == DT_DIR)) continue;
      if (type == DT_DIR) {
        Walk(child_abs, child_rel + "/");
        continue;
      }
      if (IsExcludedFromScan(e.name) || !HasPublishableExtension(e.name)) continue;
      if (type == DT_LNK) {
        std::string reason = UnsafeTarget(child_abs);
        if (!reason.empty()) {
          out_->unsafe_links.push_back(UnsafeLink{std::move(child_rel), std::move(reason)});
          continue;
        }
      }
      FileInfo info;
      info.Path = child_abs;
      info.RelativePath = std::move(child_rel);
      info.ContentType = ContentTypeForPath(e.name);
      out_->files.push_back(std::move(info));
    }
  }

 private:
  // Why the link at `path` must not be uploaded, or "" when it may: the
  // upload reads through it, so what counts is where it finally leads. A
  // link that cannot be resolved is uploaded as it is; reading it fails
  // then, as for any unreadable file.
  std::string UnsafeTarget(const std::string& path) const {
    char resolved[PATH_MAX];
    if (real_root_.empty() || realpath(path.c_str(), resolved) == nullptr) return "";
    std::string_view target = resolved;
    if (!target.starts_with(real_root_) || target.size() <= real_root_.size() ||
        (real_root_ != "/" && target[real_root_.size()] != '/')) {
      return "it links outside the folder";
    }
    std::string_view name = target.substr(target.rfind('/') + 1);
    if (IsSecretName(name)) return "it links to " + std::string(name);
    return "";
  }

  ScanResult* out_;
  const IgnoreRules* ignore_;
  std::string real_root_;  // the root with every link resolved
};

}  // namespace

std::string_view Extension(std::string_view path) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  size_t slash = path.rfind('/');
  if (slash != std::string_view::npos && slash > dot) return {};
  return path.substr(dot);
}

std::string ContentTypeForPath(std::string_view path) {
  if (auto type = LookupMimeType(Extension(path))) return *type;
  return "application/octet-stream";
}

Status ScanDirectory(const std::string& dir, ScanResult* out, const IgnoreRules* ignore) {
  *out = ScanResult{};
  std::string abs;
  if (!dir.empty() && dir[0] == '/') {
    abs = dir;
  } else {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return ErrnoStatus("getwd", errno);
    abs = std::string(cwd) + "/" + dir;
  }
  std::string root = CleanAbsolute(abs);
  char real_root[PATH_MAX];
  Walker(out, ignore, realpath(root.c_str(), real_root) ? real_root : "").Walk(root, "");
  return Status::OK();
}

}  // namespace tevra::files
