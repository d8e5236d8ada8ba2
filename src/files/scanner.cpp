#include "files/scanner.h"

#include <algorithm>

#include "files/mime_types.h"
#include "files/project_files.h"
#include "os/file.h"
#include "os/names.h"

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

class Walker {
 public:
  Walker(ScanResult* out, const IgnoreRules* ignore, std::string real_root)
      : out_(out), ignore_(ignore), real_root_(std::move(real_root)) {}

  // Visits the folder `abs` whose path below the root is `rel` ("" for the
  // root itself, else ending in '/').
  void Walk(const std::string& abs, const std::string& rel) {
    os::FolderListing listing = os::ListFolder(abs);
    // A folder that fails part-way keeps what it listed so far.
    if (!listing.error.ok()) out_->incomplete = true;
    std::vector<os::FolderEntry>& entries = listing.entries;
    std::sort(entries.begin(), entries.end(),
              [](const os::FolderEntry& a, const os::FolderEntry& b) { return a.name < b.name; });

    std::string child_abs = abs;
    if (child_abs.back() != '/') child_abs += '/';
    const size_t abs_len = child_abs.size();
    for (os::FolderEntry& e : entries) {
      child_abs.resize(abs_len);
      child_abs += e.name;
      // An entry whose status could not be read.
      if (e.kind == os::FileKind::kUnknown) {
        out_->incomplete = true;
        continue;
      }
      // A name Windows would open as something else (a device, a stream) is
      // no file of the site.
      if (os::kWindowsNames && !os::IsAcceptableWindowsName(e.name)) continue;
      const bool is_dir = e.kind == os::FileKind::kDirectory;
      std::string child_rel = rel + e.name;
      if (ignore_ != nullptr && ignore_->Excluded(child_rel, is_dir)) continue;
      if (is_dir) {
        Walk(child_abs, child_rel + "/");
        continue;
      }
      if (IsExcludedFromScan(e.name) || !HasPublishableExtension(e.name)) continue;
      if (e.kind == os::FileKind::kLink) {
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
    if (real_root_.empty()) return "";
    Result<std::string> resolved = os::RealPath(path);
    if (!resolved.ok()) return "";
    std::string_view target = *resolved;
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
  std::string abs = dir;
  // A drive ("C:") or a share ("//server/share") that roots a Windows path
  // stays in front of the cleaned rest.
  size_t drive = 0;
  if constexpr (os::kWindowsNames) {
    std::replace(abs.begin(), abs.end(), '\\', '/');
    drive = os::WindowsRootLength(abs);
  }
  if (drive == 0 && (abs.empty() || abs[0] != '/')) {
    Result<std::string> cwd = os::CurrentFolder();
    if (!cwd.ok()) return cwd.status();
    abs = *cwd + "/" + abs;
    if constexpr (os::kWindowsNames) drive = os::WindowsRootLength(abs);
  }
  std::string root = abs.substr(0, drive) + CleanAbsolute(std::string_view(abs).substr(drive));
  Result<std::string> real_root = os::RealPath(root);
  Walker(out, ignore, real_root.ok() ? *real_root : "").Walk(root, "");
  return Status::OK();
}

}  // namespace tevra::files
