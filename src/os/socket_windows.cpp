/*
 * Windows versions of the helpers in os/socket.h, built on Winsock. Files go out by ReadFile at an
 * explicit offset into a per-thread 64 KiB buffer, then by send. A partial count comes back when
 * the non-blocking socket reports WSAEWOULDBLOCK. BrokenPipeGuard does nothing here because
 * Windows raises no SIGPIPE. Errors become a Status through WindowsStatus.
 */
#ifdef _WIN32

#include <winsock2.h>
// winsock2.h before windows.h, which would bring the old winsock.h.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "os/socket.h"
#include "os/win32_error.h"

namespace tevra::os {
namespace {

// NativeSocket is uintptr_t on Windows, so this cast keeps the handle's value.
SOCKET AsSocket(NativeSocket socket) { return static_cast<SOCKET>(socket); }

}  // namespace

Result<size_t> SendHeadBeforeFile(NativeSocket socket, std::string_view head) {
  // send takes an int length, so at most 2^30 bytes of the head go in one call; the returned count
  // tells the caller how much went.
  int want = static_cast<int>(std::min<size_t>(head.size(), 1u << 30));
  int n = ::send(AsSocket(socket), head.data(), want, 0);
  if (n != SOCKET_ERROR) return static_cast<size_t>(n);
  int err = WSAGetLastError();
  if (err == WSAEWOULDBLOCK) return size_t{0};
  return WindowsStatus("send", static_cast<unsigned long>(err));
}

Result<uint64_t> SendFileRange(NativeSocket socket, NativeFile file, uint64_t offset,
                               uint64_t length) {
  // Reused by every file this thread sends. What the socket does not take
  // of a chunk is read again on the next call, from the file cache.
  thread_local std::vector<char> buffer(64 * 1024);
  uint64_t sent = 0;
  while (sent < length) {
    DWORD want = static_cast<DWORD>(std::min<uint64_t>(length - sent, buffer.size()));
    // Each read names its position in the OVERLAPPED, split into low and high 32 bits. For
    // example, offset 0x140000000 gives OffsetHigh 1 and Offset 0x40000000.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset + sent);
    at.OffsetHigh = static_cast<DWORD>((offset + sent) >> 32);
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), want, &got, &at)) {
      DWORD err = GetLastError();
      // A read at or past the end is treated as an empty read, which is reported below as "file
      // ended early".
      if (err != ERROR_HANDLE_EOF) return WindowsStatus("ReadFile", err);
      got = 0;
    }
    if (got == 0) return Status::Error("file ended early");
    DWORD chunk_sent = 0;
    while (chunk_sent < got) {
      int n = ::send(AsSocket(socket), buffer.data() + chunk_sent,
                     static_cast<int>(got - chunk_sent), 0);
      if (n != SOCKET_ERROR) {
        chunk_sent += static_cast<DWORD>(n);
        continue;
      }
      int err = WSAGetLastError();
      // A full socket returns the bytes sent, including this chunk's part; the unsent rest is read
      // again from the file on the next call.
      if (err == WSAEWOULDBLOCK) return sent + chunk_sent;
      return WindowsStatus("send", static_cast<unsigned long>(err));
    }
    sent += chunk_sent;
  }
  return sent;
}

// Empty because Windows has no SIGPIPE and so no signal mask to save.
struct BrokenPipeGuard::Saved {};

BrokenPipeGuard::BrokenPipeGuard() = default;
BrokenPipeGuard::~BrokenPipeGuard() = default;

NativeSocket OpenClientSocket(int family, int type, int protocol) {
  // Overlapped, as libcurl's own sockets are.
  SOCKET s = WSASocketW(family, type, protocol, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  // Failure maps to kNoSocket, the value that the POSIX version and the callers test against.
  return s == INVALID_SOCKET ? kNoSocket : static_cast<NativeSocket>(s);
}

int CloseClientSocket(NativeSocket socket) { return closesocket(AsSocket(socket)); }

bool SocketHasPeer(NativeSocket socket) {
  sockaddr_storage peer;
  int len = sizeof peer;
  return getpeername(AsSocket(socket), reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

Status SetReceiveTimeLimit(NativeSocket socket, std::chrono::milliseconds limit) {
  // On Windows, SO_RCVTIMEO takes the limit as milliseconds in a DWORD, not as the timeval that
  // POSIX takes.
  DWORD ms = static_cast<DWORD>(limit.count());
  if (setsockopt(AsSocket(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
                 sizeof ms) != 0) {
    return WindowsStatus("setsockopt", static_cast<unsigned long>(WSAGetLastError()));
  }
  return Status::OK();
}

}  // namespace tevra::os

#endif  // _WIN32
