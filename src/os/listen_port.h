// Listening sockets where systems differ: how a socket claims its port, and
// how socket errors are worded.
#pragma once

#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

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

}  // namespace tevra::os
