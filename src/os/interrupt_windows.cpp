// Ctrl+C and Ctrl+Break on a Windows console: a console control handler
// sets an event that the watcher thread waits for.
#ifdef _WIN32

#include <windows.h>

#include <atomic>
#include <thread>

#include "os/interrupt.h"

namespace tevra::os {
namespace {

// Set by the handler at an interrupt. It lives as long as the process: the
// handler, which the system runs on a thread of its own, may still hold it
// after the watcher is gone.
HANDLE InterruptEvent() {
  static HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return event;
}

BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  SetEvent(InterruptEvent());
  return TRUE;  // handled: the process goes on
}

}  // namespace

struct InterruptWatcher::Impl {
  HANDLE stop_event = nullptr;
  std::atomic<bool> interrupted{false};
  std::thread thread;
};

InterruptWatcher::InterruptWatcher() : impl_(std::make_unique<Impl>()) {
  impl_->stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(InterruptEvent());
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

InterruptWatcher::~InterruptWatcher() {
  Stop();
  if (!impl_->interrupted) SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  if (impl_->stop_event != nullptr) CloseHandle(impl_->stop_event);
}

void InterruptWatcher::Start(std::function<void()> on_interrupt) {
  Impl* impl = impl_.get();
  impl->thread = std::thread([impl, on_interrupt = std::move(on_interrupt)] {
    const HANDLE events[] = {impl->stop_event, InterruptEvent()};
    for (;;) {
      DWORD which = WaitForMultipleObjects(2, events, FALSE, INFINITE);
      if (which != WAIT_OBJECT_0 + 1) return;  // stopped, or the wait failed
      if (!impl->interrupted) {
        impl->interrupted = true;
        on_interrupt();
      }
    }
  });
}

void InterruptWatcher::Stop() {
  if (!impl_->thread.joinable()) return;
  SetEvent(impl_->stop_event);
  impl_->thread.join();
}

}  // namespace tevra::os

#endif  // _WIN32
