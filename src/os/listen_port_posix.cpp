/*
 * POSIX port claiming and error wording: Asio's reuse_address option, and the system's own message
 * text unchanged.
 */
#ifndef _WIN32

#include "os/listen_port.h"

namespace tevra::os {

void ClaimPort(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
  acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), ec);
}

std::string SocketErrorText(std::string_view, const boost::system::error_code& ec) {
  return ec.message();
}

}  // namespace tevra::os

#endif  // !_WIN32
