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
  // `args`, its standard output on a pipe, its standard input on a pipe that
  // nothing is written to and that ends when Stop is called or this process
  // ends (a child may take that as the sign to end), and its standard error
  // this process's. Under Wine, whose pipes the Unix programs it starts
  // cannot be given, one end of a loopback TCP connection is the child's
  // standard input and output instead. Errors: the program cannot be
  // started ("spawn <program>: <reason>").
  static Result<std::unique_ptr<ChildProcess>> Start(const std::string& program,
                                                     const std::vector<std::string>& args);
  // Stop()s the child if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The reading end of the child's standard output (read it with
  // os::ReadInput); valid until Stop.
  int output() const { return output_; }
  // Ends the child's standard input, asks the child to end (SIGTERM;
  // TerminateProcess on Windows, which cannot ask), waits until it has, and
  // closes the pipes. A Unix program started under Wine can be reached by
  // nothing but its input: there Stop waits until its output ends.
  void Stop();

 private:
  struct Handle;
  ChildProcess(std::unique_ptr<Handle> handle, int output);
  std::unique_ptr<Handle> handle_;
  int output_ = -1;
};

// `path` as a program of the machine this one runs on reads it: under Wine,
// where that machine is a Unix one whose programs (the system's python3,
// which Start finds there) take Unix paths, the file's Unix path
// ("C:/users/me/f" -> "/home/me/.wine/drive_c/users/me/f"); elsewhere, and
// when Wine cannot name the file, `path` itself.
std::string HostPath(const std::string& path);

}  // namespace tevra::os
