// Ctrl+C for a program that stops cleanly: the interrupt no longer ends the
// process at once but is handed to a callback on a thread of its own.
#pragma once

#include <functional>
#include <memory>

namespace tevra::os {

// Owns the interrupt (SIGINT; Ctrl+C and Ctrl+Break on a Windows console)
// for as long as it lives. Only the first interrupt acts; later ones are
// swallowed.
class InterruptWatcher {
 public:
  // From now on an interrupt waits for Start. On POSIX the signal is
  // blocked in the calling thread and so in every thread it starts later:
  // make the watcher before any other thread is started.
  InterruptWatcher();
  // Stops watching. After an interrupt was handled, later ones stay
  // swallowed, so that a second Ctrl+C while the process winds down cannot
  // kill it; otherwise the system's default comes back.
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

  // Calls `on_interrupt` at the first interrupt (one that came before Start
  // included), on the watcher's own thread.
  void Start(std::function<void()> on_interrupt);
  // Ends the watcher's thread; an interrupt's callback under way finishes
  // first.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tevra::os
