// Anonymous pipes, for input handed to a reader that takes a descriptor
// (a command's standard input in tests) and for a child's output.
#pragma once

#include <string_view>

#include "base/status.h"

namespace tevra::os {

struct PipeEnds {
  int read = -1;
  int write = -1;
};

// A new pipe; neither end is inherited by processes started later.
Result<PipeEnds> OpenPipe();
// Writes all of `data` to `fd`, waiting while the pipe is full.
Status WriteToPipe(int fd, std::string_view data);
// Closes one end; a negative `fd` is ignored.
void ClosePipeEnd(int fd);

}  // namespace tevra::os
