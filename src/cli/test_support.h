// Helpers shared by the command framework's tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"

namespace tevra::cli::test {

// A table entry with the fields the tests vary.
inline Command Cmd(std::string use, RunFunc run = {}, std::vector<Flag> flags = {},
                   int max_args = -1) {
  Command c;
  c.use = std::move(use);
  c.run = std::move(run);
  c.flags = std::move(flags);
  c.max_args = max_args;
  return c;
}

// What a run of the framework gave: its exit status and both streams.
struct Output {
  int status;
  std::string out, err;
};

}  // namespace tevra::cli::test
