/*
 * Turns an errno value into a Status: the caller's prefix, then the system's reason, under the
 * code callers branch on. Any other errno gives a plain error.
 */
#include "base/status.h"

#include <cerrno>
#include <cstring>

#include "base/text.h"

namespace tevra {

Status ErrnoStatus(std::string_view what, int err) {
  std::string msg(what);
  msg += ": ";
  msg += LowerFirstLetter(std::strerror(err));
  switch (err) {
    case ENOENT:
      return Status::NotFound(std::move(msg));
    case EACCES:
    case EPERM:
      return Status::PermissionDenied(std::move(msg));
    case EMFILE:
    case ENFILE:
      return Status::ResourceExhausted(std::move(msg));
    default:
      break;
  }
  return Status::Error(std::move(msg));
}

}  // namespace tevra
