#include "web/site_root.h"

#include <cerrno>

#include "files/project_files.h"

namespace tevra::web {
namespace {

OpenedFile Failed(int err) {
  // Leaving the root, or a chain of links too long to follow, reads as a
  // name that is not there.
  if (err == EXDEV || err == ELOOP) err = ENOENT;
  return {nullptr, err};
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

SiteRoot::SiteRoot(std::string path)
    : path_(std::move(path)), dir_(std::make_shared<const files::Folder>(path_)) {}

OpenedFile SiteRoot::Open(std::string_view clean_path, int flags) const {
  if (!dir_) return {nullptr, ENOENT};
  if (!dir_->ok()) return {nullptr, dir_->error()};
  if (clean_path.find('\0') != std::string_view::npos || HasSecretSegment(clean_path)) {
    return {nullptr, ENOENT};
  }
  size_t first = clean_path.find_first_not_of('/');
  std::string_view rel = first == std::string_view::npos ? "." : clean_path.substr(first);
  // A name with a link on the way is judged again by the path it leads to.
  files::OpenedBeneath opened = dir_->Open(rel, flags, HasSecretSegment);
  if (!opened.fd.valid()) return Failed(opened.error);
  return {std::make_shared<const OpenFile>(opened.fd.Release()), 0};
}

}  // namespace tevra::web
