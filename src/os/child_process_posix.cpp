/*
 * Starts the child with posix_spawnp, its standard input and output moved onto two pipes, while
 * the parent keeps the input's writing end in Handle and the output's reading end in output_. Stop
 * closes the input, sends SIGTERM, reaps the child and closes the output; the destructor calls
 * Stop. HostPath leaves paths unchanged.
 */
#ifndef _WIN32

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "os/child_process.h"
#include "os/pipe.h"

extern char** environ;

namespace tevra::os {

struct ChildProcess::Handle {
  pid_t pid = -1;
  int input = -1;  // the writing end of the child's standard input
};

Result<std::unique_ptr<ChildProcess>> ChildProcess::Start(const std::string& program,
                                                          const std::vector<std::string>& args) {
  Result<PipeEnds> out = OpenPipe();
  if (!out.ok()) return out.status();
  Result<PipeEnds> in = OpenPipe();
  // The output pipe is already open, so its two ends are closed before returning.
  if (!in.ok()) {
    ClosePipeEnd(out->read);
    ClosePipeEnd(out->write);
    return in.status();
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipes' ends are closed in the child on exec; the copies on its
  // standard input and output are not.
  posix_spawn_file_actions_adddup2(&actions, in->read, 0);
  posix_spawn_file_actions_adddup2(&actions, out->write, 1);
  auto handle = std::make_unique<Handle>();
  // posix_spawnp returns the error number itself instead of setting errno.
  int err = posix_spawnp(&handle->pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends are closed here whether or not the spawn worked; a kept output writing end
  // would stop reads from ever reaching end of input.
  ClosePipeEnd(in->read);
  ClosePipeEnd(out->write);
  if (err != 0) {
    ClosePipeEnd(in->write);
    ClosePipeEnd(out->read);
    return ErrnoStatus("spawn " + program, err);
  }
  handle->input = in->write;
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(handle), out->read));
}

void ChildProcess::Stop() {
  ClosePipeEnd(handle_->input);
  handle_->input = -1;
  if (handle_->pid > 0) {
    kill(handle_->pid, SIGTERM);
    // Retried on EINTR so the child is reaped.
    while (waitpid(handle_->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    // Reset so that the destructor's later Stop sends no second signal.
    handle_->pid = -1;
  }
  ClosePipeEnd(output_);
  output_ = -1;
}

ChildProcess::ChildProcess(std::unique_ptr<Handle> handle, int output)
    : handle_(std::move(handle)), output_(output) {}

ChildProcess::~ChildProcess() { Stop(); }

std::string HostPath(const std::string& path) { return path; }

}  // namespace tevra::os

#endif  // !_WIN32
