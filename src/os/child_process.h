// A program run as a child process, with its standard output on a pipe the
// parent reads; for helpers that run a script beside the tool (the tests'
// stand-in platform).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/status.h"

namespace tevra::os {

class ChildProcess {
 public:
  // Starts `program` (looked up on the PATH when it names no folder) with
  // `args`, its standard output on a pipe and its other streams this
  // process's. Errors: the program cannot be started ("spawn <program>:
  // <reason>").
  static Result<std::unique_ptr<ChildProcess>> Start(const std::string& program,
                                                     const std::vector<std::string>& args);
  // Stop()s the child if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The reading end of the child's standard output (read it with
  // os::ReadInput); valid until Stop.
  int output() const { return output_; }
  // Asks the child to end (SIGTERM; TerminateProcess on Windows, which
  // cannot ask), waits until it has, and closes the pipe.
  void Stop();

 private:
  struct Handle;
  ChildProcess(std::unique_ptr<Handle> handle, int output);
  std::unique_ptr<Handle> handle_;
  int output_ = -1;
};

}  // namespace tevra::os
