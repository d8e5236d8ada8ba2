// Opening a TCP listener on an address written as host ":" port, and how an
// accept loop tells a passing shortage from a failure. The website server
// and the mock API both listen through here.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "base/status.h"

namespace tevra {

// How a listening error names the address. The two servers were written
// against different error texts that users and scripts now read, so both
// forms stay.
enum class ListenErrors {
  // The website server: an address that cannot be parsed is named after
  // "listen tcp: address", a socket error names the address that was bound:
  // "listen tcp: address ::1:8080: too many colons in address",
  // "listen tcp 127.0.0.1:8080: bind: address already in use".
  kBoundAddress,
  // The mock API: every error starts with the address as given, which is
  // what the "failed to start API server: ..." line shows:
  // "listen tcp ::1:0: address ::1:0: too many colons in address",
  // "listen tcp localhost:3000: bind: address already in use".
  kGivenAddress,
};

// Opens a listener on `host` ":" `port`, the host text unchanged: an IPv6
// literal must come in brackets. An empty host listens on every address
// (IPv6 and IPv4 on one socket, or IPv4 alone where IPv6 is missing); a name
// with an IPv4 address is bound there, as other tools do for "localhost".
// The socket reuses the address and has the longest listen queue the system
// allows. Errors read "listen tcp ...: <step>: <reason>", the reason in
// lower case, with the address as `form` says; nothing is left open then.
Result<boost::asio::ip::tcp::acceptor> ListenTCP(const boost::asio::any_io_executor& executor,
                                                 const std::string& host, int64_t port,
                                                 ListenErrors form);

// An accept that failed because the process ran out of descriptors or
// memory. Accepting again at once would fail again: pause for
// kAcceptShortagePause while open connections finish and free some.
bool IsResourceShortage(const boost::system::error_code& ec);
inline constexpr std::chrono::milliseconds kAcceptShortagePause{100};

// An accept that failed for one client only (it gave up before it was
// accepted); the next accept can go ahead.
bool IsClientGoneBeforeAccept(const boost::system::error_code& ec);

}  // namespace tevra
