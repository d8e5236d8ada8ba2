#include "base/status.h"

#include <cerrno>
#include <cstring>

#include "base/text.h"

namespace tevra {

Status ErrnoStatus(std::string_view what, int err) {
  std::string msg(what);
  msg += ": ";
  msg += LowerFirstLetter(std::strerror(err));
  if (err == ENOENT) return Status::NotFound(std::move(msg));
  return Status::Error(std::move(msg));
}

}  // namespace tevra
