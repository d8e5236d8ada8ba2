/*
 * POSIX versions of the socket helpers declared in os/socket.h. On Linux builds, file ranges go
 * out through sendfile; elsewhere they go through pread into a per-thread buffer and then send.
 * Either way, a full non-blocking socket gives a partial count rather than an error, so the caller
 * resumes at offset plus that count. BrokenPipeGuard blocks SIGPIPE while it lives and drains any
 * pending one before restoring the mask. The client helpers are thin wrappers over socket, close,
 * getpeername and setsockopt.
 */
#ifndef _WIN32

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include "os/socket.h"

#if defined(__linux__) && !TEVRA_PORTABLE_POSIX
#include <sys/sendfile.h>
#endif

namespace tevra::os {
namespace {

// The flag that keeps send from raising SIGPIPE, where the system has one
// (macOS has not; BrokenPipeGuard covers the servers there).
#ifdef MSG_NOSIGNAL
constexpr int kNoSignal = MSG_NOSIGNAL;
#else
// With no flag, a write to a vanished peer can still raise SIGPIPE; only a BrokenPipeGuard held by
// the caller keeps that from ending the process.
constexpr int kNoSignal = 0;
#endif

Status FileEndedEarly() { return Status::Error("file ended early"); }

}  // namespace

Result<size_t> SendHeadBeforeFile(NativeSocket socket, std::string_view head) {
#if defined(__linux__) && !TEVRA_PORTABLE_POSIX
  // MSG_MORE holds the head back until the file's first bytes follow it. MSG_DONTWAIT keeps this
  // single call from blocking even on a blocking socket.
  const int flags = MSG_MORE | MSG_NOSIGNAL | MSG_DONTWAIT;
#else
  const int flags = kNoSignal;
#endif
  for (;;) {
    ssize_t n = ::send(socket, head.data(), head.size(), flags);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return size_t{0};
    return ErrnoStatus("send", errno);
  }
}

Result<uint64_t> SendFileRange(NativeSocket socket, NativeFile fd, uint64_t offset,
                               uint64_t length) {
  uint64_t sent = 0;
#if defined(__linux__) && !TEVRA_PORTABLE_POSIX
  while (sent < length) {
    off_t at = static_cast<off_t>(offset + sent);
    // At most 2^30 bytes go in each sendfile call, so a 3 GiB range takes at least three passes of
    // the loop.
    size_t want = static_cast<size_t>(std::min<uint64_t>(length - sent, 1u << 30));
    // The position is rebuilt from offset + sent on every pass and handed to sendfile, so the
    // descriptor's own file position is neither used nor moved.
    ssize_t n = ::sendfile(socket, fd, &at, want);
    if (n > 0) {
      sent += static_cast<uint64_t>(n);
      continue;
    }
    // want is above 0 whenever the loop runs, so 0 here means end of file: the range reaches past
    // the file.
    if (n == 0) return FileEndedEarly();
    if (errno == EINTR) continue;
    // A full socket is not an error: leave the loop and return what went so far, which may be 0.
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    return ErrnoStatus("sendfile", errno);
  }
#else
  // Reused by every file this thread sends. What the socket does not take
  // of a chunk is read again on the next call, from the page cache.
  thread_local std::vector<char> buffer(64 * 1024);
  while (sent < length) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(length - sent, buffer.size()));
    ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(offset + sent));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ErrnoStatus("pread", errno);
    // A read of 0 bytes means the file ends before offset + length.
    if (got == 0) return FileEndedEarly();
    size_t chunk_sent = 0;
    while (chunk_sent < static_cast<size_t>(got)) {
      ssize_t n = ::send(socket, buffer.data() + chunk_sent, static_cast<size_t>(got) - chunk_sent,
                         kNoSignal);
      if (n > 0) {
        chunk_sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // Return this chunk's sent part as well. The unsent rest is read again by the next call,
      // starting at the returned count.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return sent + chunk_sent;
      // A send of a nonzero length that returns 0 is reported as EPIPE.
      return ErrnoStatus("send", n < 0 ? errno : EPIPE);
    }
    sent += chunk_sent;
  }
#endif
  return sent;
}

struct BrokenPipeGuard::Saved {
  sigset_t pipe;
  sigset_t old;
};

BrokenPipeGuard::BrokenPipeGuard() : saved_(std::make_unique<Saved>()) {
  sigemptyset(&saved_->pipe);
  sigaddset(&saved_->pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &saved_->pipe, &saved_->old);
}

BrokenPipeGuard::~BrokenPipeGuard() {
  // Drain only when SIGPIPE was unblocked before. If it was already blocked, any pending one is
  // left pending under the old mask.
  if (!sigismember(&saved_->old, SIGPIPE)) {
#if defined(__linux__) && !TEVRA_PORTABLE_POSIX
    const timespec now{0, 0};
    // With a zero timeout, each call takes one pending SIGPIPE without waiting; the loop stops at
    // the first call that finds none.
    while (sigtimedwait(&saved_->pipe, nullptr, &now) == SIGPIPE) {
    }
#else
    // sigwait takes a pending signal without waiting.
    sigset_t pending;
    int sig = 0;
    // sigpending is checked first because sigwait would block forever when no SIGPIPE is pending.
    while (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) &&
           sigwait(&saved_->pipe, &sig) == 0) {
    }
#endif
  }
  // The mask is restored only after draining, so a SIGPIPE caught while the guard lived is not
  // delivered on unblocking.
  pthread_sigmask(SIG_SETMASK, &saved_->old, nullptr);
}

NativeSocket OpenClientSocket(int family, int type, int protocol) {
#if defined(__linux__) && !TEVRA_PORTABLE_POSIX
  return ::socket(family, type | SOCK_CLOEXEC, protocol);
#else
  int fd = ::socket(family, type, protocol);
  // Close-on-exec is set after the socket is created; if fcntl fails, the socket is still
  // returned.
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
#endif
}

int CloseClientSocket(NativeSocket socket) { return ::close(socket); }

bool SocketHasPeer(NativeSocket socket) {
  sockaddr_storage peer;
  socklen_t len = sizeof peer;
  // getpeername succeeds only on a connected socket; the address it fills in is discarded.
  return ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

Status SetReceiveTimeLimit(NativeSocket socket, std::chrono::milliseconds limit) {
  timeval tv{};
  // For example, 1500 ms becomes tv_sec 1 and tv_usec 500000.
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
  if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    return ErrnoStatus("setsockopt", errno);
  }
  return Status::OK();
}

}  // namespace tevra::os

#endif  // !_WIN32
