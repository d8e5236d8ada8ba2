// What the servers and the HTTP client do with a socket below Asio and
// libcurl, by its native handle: sending a file, keeping a vanished peer
// from ending the process, and the client's own sockets.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/status.h"
#include "os/file.h"

namespace tevra::os {

// A socket's native handle, as Asio's native_handle() and libcurl's
// curl_socket_t give it.
#ifdef _WIN32
using NativeSocket = uintptr_t;  // SOCKET
#else
using NativeSocket = int;
#endif
inline constexpr NativeSocket kNoSocket = static_cast<NativeSocket>(-1);

// Sends what the non-blocking `socket` takes now of `head`, which a file's
// bytes follow at once: where the system allows, the head is held back so
// that it leaves in one segment with the file's first bytes. Returns the
// count sent, 0 when the socket's buffer is full. Never raises SIGPIPE.
Result<size_t> SendHeadBeforeFile(NativeSocket socket, std::string_view head);

// Sends bytes [offset, offset + length) of the open `file` on the
// non-blocking `socket`, as many as the socket takes now: sendfile on
// Linux, elsewhere reads into a buffer that the thread reuses, then sends.
// Returns the count sent; fewer than `length` means the socket's buffer is
// full (wait until it can be written, then send the rest). Errors: the
// connection failed, reading failed, or the file ended before
// offset + length ("file ended early").
Result<uint64_t> SendFileRange(NativeSocket socket, NativeFile file, uint64_t offset,
                               uint64_t length);

// While it lives, a write to a socket whose peer has gone fails with an
// error instead of ending the process (POSIX's SIGPIPE, which sendfile has
// no flag against), in the calling thread and in threads it starts
// meanwhile. One left pending is dropped before the thread's signal mask
// is restored. Windows has no such signal: nothing to do there.
class BrokenPipeGuard {
 public:
  BrokenPipeGuard();
  ~BrokenPipeGuard();
  BrokenPipeGuard(const BrokenPipeGuard&) = delete;
  BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

 private:
  struct Saved;  // the previous signal mask
  std::unique_ptr<Saved> saved_;
};

// A socket for the HTTP client (arguments as for socket(2)), which child
// processes do not inherit; kNoSocket when it cannot be had.
NativeSocket OpenClientSocket(int family, int type, int protocol);
// Closes a socket from OpenClientSocket; 0 on success, as close(2).
int CloseClientSocket(NativeSocket socket);
// True once `socket` is connected: it has a peer.
bool SocketHasPeer(NativeSocket socket);

// A blocking read on `socket` gives up after `limit` (would_block), so that
// a wait that should end cannot hang a program forever.
Status SetReceiveTimeLimit(NativeSocket socket, std::chrono::milliseconds limit);

}  // namespace tevra::os
