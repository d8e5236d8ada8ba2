#include "web/site_root.h"

#include <cerrno>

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
  auto dir = std::make_shared<const files::Folder>(path);
  if (!dir->ok()) return ErrnoStatus("open " + path, dir->error());
  return SiteRoot(path, std::move(dir));
}

Result<std::shared_ptr<const files::OpenFile>> SiteRoot::Open(std::string_view clean_path,
                                                              int flags) const {
  if (!dir_ || clean_path.find('\0') != std::string_view::npos || HasSecretSegment(clean_path)) {
    return Failed(clean_path, ENOENT);
  }
  size_t first = clean_path.find_first_not_of('/');
  std::string_view rel = first == std::string_view::npos ? "." : clean_path.substr(first);
  // A name with a link on the way is judged again by the path it leads to.
  files::OpenedBeneath opened = dir_->Open(rel, flags, HasSecretSegment);
  if (!opened.fd.valid()) return Failed(clean_path, opened.error);
  return std::make_shared<const files::OpenFile>(opened.fd.Release());
}

}  // namespace tevra::web
