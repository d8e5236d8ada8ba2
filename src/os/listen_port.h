// Listening sockets where systems differ: how a socket claims its port, how
// socket errors are worded, and how to wait for a client to accept.
#pragma once

#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#ifdef _WIN32
#include <chrono>
#include <memory>

#include <boost/asio/compose.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#endif

namespace tevra::os {

// Sets the option a listening socket takes before bind. POSIX: SO_REUSEADDR,
// so a port whose old connections still linger can be bound again. Windows:
// SO_EXCLUSIVEADDRUSE, since there SO_REUSEADDR would let a second program
// bind a port that is in use (and lingering connections never block a bind).
void ClaimPort(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec);

// The text of an error of a socket call (`step`: "socket", "bind", ...) as
// POSIX systems word it ("Address already in use"), so that messages read
// the same on every system. On Windows, a port held by another socket is
// refused with "access denied" at bind, which reads as the address in use;
// errors without a POSIX twin keep Windows' own text.
std::string SocketErrorText(std::string_view step, const boost::system::error_code& ec);

#ifdef _WIN32
// Whether a client waits in the listening socket's queue now, so that an
// accept would take it at once (see AsyncWaitForClient).
bool ClientWaiting(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec);

// How often AsyncWaitForClient looks at the listen queue on Windows.
inline constexpr std::chrono::milliseconds kClientWaitPoll{5};

// AsyncWaitForClient's steps on Windows.
struct ClientPoll {
  boost::asio::ip::tcp::acceptor& acceptor;
  std::unique_ptr<boost::asio::steady_timer> timer;
  template <typename Self>
  void operator()(Self& self, boost::system::error_code ec = {}) {
    if (!acceptor.is_open()) return self.complete(boost::asio::error::operation_aborted);
    if (!timer) {
      // The first look comes through the timer too, so that the wait
      // never completes inside the call that starts it.
      timer = std::make_unique<boost::asio::steady_timer>(acceptor.get_executor());
      timer->expires_after(std::chrono::milliseconds(0));
      return timer->async_wait(std::move(self));
    }
    if (ClientWaiting(acceptor, ec) || ec) return self.complete(ec);
    timer->expires_after(kClientWaitPoll);
    timer->async_wait(std::move(self));
  }
};
#endif

// Completes with no error once a client waits to be accepted on `acceptor`,
// without accepting it; with an error when the acceptor is closed or the
// wait fails. POSIX: the acceptor's own wait until it can be read. Windows:
// there Asio waits through the completion port, which has no such wait for
// a listening socket (it posts a zero-byte receive, which a socket that is
// not connected refuses at once), so the queue is looked at every
// kClientWaitPoll until a client is there or the acceptor is closed.
template <typename Token>
auto AsyncWaitForClient(boost::asio::ip::tcp::acceptor& acceptor, Token&& token) {
#ifdef _WIN32
  return boost::asio::async_compose<Token, void(boost::system::error_code)>(
      ClientPoll{acceptor, nullptr}, token, acceptor);
#else
  return acceptor.async_wait(boost::asio::ip::tcp::acceptor::wait_read, std::forward<Token>(token));
#endif
}

}  // namespace tevra::os
