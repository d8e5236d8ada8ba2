#include "base/status.h"

#include <cerrno>
#include <cstring>

namespace tevra {

Status ErrnoStatus(std::string_view what, int err) {
  std::string msg(what);
  msg += ": ";
  std::string reason = std::strerror(err);
  // "No such file or directory" -> "no such file or directory", so the text
  // reads as one sentence after the fixed prefixes of the callers.
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
      (reason.size() < 2 || !(reason[1] >= 'A' && reason[1] <= 'Z'))) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  msg += reason;
  if (err == ENOENT) return Status::NotFound(std::move(msg));
  return Status::Error(std::move(msg));
}

}  // namespace tevra
