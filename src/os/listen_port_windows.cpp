/*
 * Windows port claiming, POSIX-worded socket errors and a zero-wait check of the listen queue.
 * ClaimPort must run before bind. SocketErrorText maps Winsock codes to the POSIX texts, and
 * ClientWaiting is the single look that ClientPoll repeats every kClientWaitPoll.
 */
#ifdef _WIN32

#include <winsock2.h>

#include "os/listen_port.h"

namespace tevra::os {

// SO_EXCLUSIVEADDRUSE is passed through Asio's generic boolean socket option, using the Winsock
// constant.
void ClaimPort(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
  using exclusive_address_use =
      boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  acceptor.set_option(exclusive_address_use(true), ec);
}

std::string SocketErrorText(std::string_view step, const boost::system::error_code& ec) {
  // Only Winsock codes are reworded; errors of other categories keep their message.
  if (ec.category() != boost::system::system_category()) return ec.message();
  switch (ec.value()) {
    // Under exclusive use, a bind to a port another socket holds fails with WSAEACCES, so at
    // "bind" it reads as the address in use.
    case WSAEACCES:
      return step == "bind" ? "Address already in use" : "Permission denied";
    case WSAEADDRINUSE:
      return "Address already in use";
    case WSAEADDRNOTAVAIL:
      return "Cannot assign requested address";
    case WSAEAFNOSUPPORT:
      return "Address family not supported by protocol";
    case WSAECONNABORTED:
      return "Software caused connection abort";
    case WSAECONNREFUSED:
      return "Connection refused";
    case WSAECONNRESET:
      return "Connection reset by peer";
    case WSAEHOSTUNREACH:
      return "No route to host";
    case WSAEINVAL:
      return "Invalid argument";
    case WSAEMFILE:
      return "Too many open files";
    case WSAENETUNREACH:
      return "Network is unreachable";
    case WSAENOBUFS:
      return "No buffer space available";
    case WSAETIMEDOUT:
      return "Connection timed out";
    // Codes without a POSIX twin keep Windows' own text.
    default:
      return ec.message();
  }
}

bool ClientWaiting(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
  // A listening socket reads as readable while a connection waits in its
  // queue; a zero timeout only looks.
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(acceptor.native_handle(), &readable);
  timeval now{0, 0};
  // Winsock ignores select's first argument. With one socket in the set, n is 0 or 1.
  int n = select(0, &readable, nullptr, nullptr, &now);
  if (n == SOCKET_ERROR) {
    // The code goes into the system category so that SocketErrorText can reword it.
    ec.assign(WSAGetLastError(), boost::system::system_category());
    return false;
  }
  ec.clear();
  return n > 0;
}

}  // namespace tevra::os

#endif  // _WIN32
