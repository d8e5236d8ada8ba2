// SIGINT on Linux, macOS and the BSDs: blocked in every thread and taken by
// the watcher thread with sigtimedwait (sigwait where the system has no
// sigtimedwait; Stop then wakes it with a signal of its own).
#ifndef _WIN32

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "os/interrupt.h"

namespace tevra::os {

struct InterruptWatcher::Impl {
  sigset_t set{};
  sigset_t old{};
  std::atomic<bool> stop{false};
  std::atomic<bool> interrupted{false};
  std::thread thread;
};

InterruptWatcher::InterruptWatcher() : impl_(std::make_unique<Impl>()) {
  sigemptyset(&impl_->set);
  sigaddset(&impl_->set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &impl_->set, &impl_->old);
}

InterruptWatcher::~InterruptWatcher() {
  Stop();
  if (!impl_->interrupted) pthread_sigmask(SIG_SETMASK, &impl_->old, nullptr);
}

void InterruptWatcher::Start(std::function<void()> on_interrupt) {
  Impl* impl = impl_.get();
  impl->thread = std::thread([impl, on_interrupt = std::move(on_interrupt)] {
    while (!impl->stop) {
#if defined(__linux__) && !TEVRA_PORTABLE_POSIX
      const timespec tick{0, 100 * 1000 * 1000};
      bool got = sigtimedwait(&impl->set, nullptr, &tick) == SIGINT;
#else
      int sig = 0;
      bool got = sigwait(&impl->set, &sig) == 0 && sig == SIGINT && !impl->stop;
#endif
      if (got && !impl->interrupted) {
        impl->interrupted = true;
        on_interrupt();
      }
    }
  });
}

void InterruptWatcher::Stop() {
  impl_->stop = true;
  if (!impl_->thread.joinable()) return;
#if !(defined(__linux__) && !TEVRA_PORTABLE_POSIX)
  // sigwait has no time limit: a SIGINT sent to the watcher's thread alone
  // ends its wait, and the stop flag tells it apart from a Ctrl+C.
  pthread_kill(impl_->thread.native_handle(), SIGINT);
#endif
  impl_->thread.join();
}

}  // namespace tevra::os

#endif  // !_WIN32
