#include "web/site_root.h"

#include <cerrno>
#include <optional>

#include "files/project_files.h"

namespace tevra::web {
namespace {

Status Failed(std::string_view clean_path, int err) {
  // Leaving the root, a chain of links too long to follow, or a file where
  // a folder was expected reads as a name that is not there.
  if (err == EXDEV || err == ELOOP || err == ENOTDIR) err = ENOENT;
  return ErrnoStatus("open " + std::string(clean_path), err);
}

}  // namespace

bool HasSecretSegment(std::string_view clean_path) {
  size_t start = 0;
  while (start <= clean_path.size()) {
    size_t end = clean_path.find('/', start);
    if (end == std::string_view::npos) end = clean_path.size();
    if (files::IsSecretName(clean_path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

Result<SiteRoot> SiteRoot::Open(const std::string& path) {
  auto dir = std::make_shared<const os::Folder>(path);
  if (!dir->ok()) return ErrnoStatus("open " + path, dir->error());
  return SiteRoot(path, std::move(dir));
}

namespace {

// The path below the root that `clean_path` names ("." for the root), or
// nothing when it may never be served.
std::optional<std::string_view> Below(std::string_view clean_path) {
  if (clean_path.find('\0') != std::string_view::npos || HasSecretSegment(clean_path)) {
    return std::nullopt;
  }
  size_t first = clean_path.find_first_not_of('/');
  return first == std::string_view::npos ? "." : clean_path.substr(first);
}

}  // namespace

Result<std::shared_ptr<const files::OpenFile>> SiteRoot::Open(std::string_view clean_path,
                                                              unsigned flags) const {
  std::optional<std::string_view> rel = Below(clean_path);
  if (!dir_ || !rel) return Failed(clean_path, ENOENT);
  // A name with a link on the way is judged again by the path it leads to.
  os::Opened opened = dir_->Open(*rel, flags, HasSecretSegment);
  if (!opened.file.valid()) return Failed(clean_path, opened.error);
  return std::make_shared<const files::OpenFile>(std::move(opened.file));
}

Status SiteRoot::Probe(std::string_view clean_path) const {
  std::optional<std::string_view> rel = Below(clean_path);
  if (!dir_ || !rel) return Failed(clean_path, ENOENT);
  if (int err = dir_->Probe(*rel, HasSecretSegment); err != 0) return Failed(clean_path, err);
  return Status::OK();
}

}  // namespace tevra::web
