/*
 * Opens TCP listeners through Boost.Asio and sorts accept errors into kinds. ListenTCP first
 * checks the host and port text with SplitAddress and the port range. It then builds candidate
 * endpoints: the IPv6 and IPv4 wildcards, one literal address, or one resolved address that
 * prefers IPv4. It tries open, port claim, bind and listen on each in turn and returns the first
 * that succeeds. Two lambdas build the error text, in the shape the ListenErrors form asks for.
 * The two sorting functions take only system-category codes.
 */
#include "net/listen.h"

#include <cerrno>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include "base/text.h"
#include "os/listen_port.h"

namespace tevra {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// IPv6 addresses are put in brackets so the port's colon stays unambiguous: "[::1]:8080".
std::string EndpointText(const tcp::endpoint& ep) {
  std::string addr = ep.address().to_string();
  if (ep.address().is_v6()) addr = "[" + addr + "]";
  return addr + ":" + std::to_string(ep.port());
}

// bracketed tells ListenTCP that a failed literal parse is an IPv6 error and must not go to a name
// lookup.
struct AddressText {
  std::string name;
  bool bracketed = false;
};

// Splits "host:port" or "[host]:port"; the error is the part after
// "address ".
Result<AddressText> SplitAddress(const std::string& addr) {
  AddressText out;
  if (!addr.empty() && addr[0] == '[') {
    size_t close = addr.find(']');
    if (close == std::string::npos) return Status::Error(addr + ": missing ']' in address");
    if (close + 1 >= addr.size() || addr[close + 1] != ':') {
      return Status::Error(addr + ": missing port in address");
    }
    out.name = addr.substr(1, close - 1);
    out.bracketed = true;
  } else {
    // The address always holds a colon, because ListenTCP appends ":" and the port. "::1:80"
    // leaves "::1", which still holds colons and is refused.
    out.name = addr.substr(0, addr.rfind(':'));
    if (out.name.find(':') != std::string::npos) {
      return Status::Error(addr + ": too many colons in address");
    }
  }
  // Catches a bracket in an unbracketed name ("a]b") and a "[" inside brackets.
  if (out.name.find_first_of("[]") != std::string::npos) {
    return Status::Error(addr + ": unexpected bracket in address");
  }
  return out;
}

}  // namespace

Result<tcp::acceptor> ListenTCP(const asio::any_io_executor& executor, const std::string& host,
                                int64_t port, ListenErrors form) {
  // Built once from the host text as given, so every error message repeats what the caller passed.
  const std::string addr = host + ":" + std::to_string(port);
  const bool given = form == ListenErrors::kGivenAddress;
  auto address_error = [&](const std::string& what) {
    return Status::Error(given ? "listen tcp " + addr + ": address " + what
                               : "listen tcp: address " + what);
  };
  auto lookup_error = [&](const std::string& name, const std::string& why) {
    return Status::Error((given ? "listen tcp " + addr : std::string("listen tcp")) + ": lookup " +
                         name + ": " + why);
  };

  auto split = SplitAddress(addr);
  // SplitAddress's message is the part after "address ", and address_error adds the prefix for the
  // chosen form.
  if (!split.ok()) return address_error(split.status().message());
  const std::string& name = split->name;
  // Checked after the split, so a syntax error outranks a bad port. The given form names only the
  // number ("address 70000: invalid port"), and the bound form names the whole address.
  if (port < 0 || port > 65535) {
    return address_error((given ? std::to_string(port) : addr) + ": invalid port");
  }
  const auto port_number = static_cast<unsigned short>(port);

  std::vector<tcp::endpoint> candidates;
  error_code ec;
  // Empty host: IPv6 is tried first and made dual-stack below, so IPv4 is only tried when the IPv6
  // socket cannot be set up.
  if (name.empty()) {
    candidates = {tcp::endpoint(tcp::v6(), port_number), tcp::endpoint(tcp::v4(), port_number)};
  } else if (auto ip = asio::ip::make_address(name, ec); !ec) {
    candidates = {tcp::endpoint(ip, port_number)};
  } else if (split->bracketed) {
    return address_error(addr + ": invalid IPv6 address");
  } else {
    tcp::resolver resolver(executor);
    auto results = resolver.resolve(name, std::to_string(port), ec);
    if (ec) {
      return lookup_error(name, ec == asio::error::host_not_found ? "no such host"
                                                                  : LowerFirstLetter(ec.message()));
    }
    // The first IPv4 result wins. Without one, the first result of any family is used. Only one
    // endpoint is tried for a name.
    for (const auto& entry : results) {
      if (entry.endpoint().address().is_v4()) {
        candidates = {entry.endpoint()};
        break;
      }
    }
    if (candidates.empty() && !results.empty()) candidates = {results.begin()->endpoint()};
    if (candidates.empty()) return lookup_error(name, "no such host");
  }

  // Each step runs only while ec is clear, so step names the first failing call. An acceptor that
  // failed goes out of scope and is closed before the next candidate.
  Status last;
  for (const tcp::endpoint& endpoint : candidates) {
    tcp::acceptor acceptor(executor);
    std::string step = "socket";
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
      step = "setsockopt";
      os::ClaimPort(acceptor, ec);
    }
    if (!ec && name.empty() && endpoint.address().is_v6()) {
      acceptor.set_option(asio::ip::v6_only(false), ec);
    }
    if (!ec) {
      step = "bind";
      acceptor.bind(endpoint, ec);
    }
    if (!ec) {
      step = "listen";
      acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (!ec) return acceptor;
    last = Status::Error("listen tcp " + (given ? addr : EndpointText(endpoint)) + ": " + step +
                         ": " + LowerFirstLetter(os::SocketErrorText(step, ec)));
  }
  return last;
}

// Asio's names stand for the same errors on every system (EMFILE and
// WSAEMFILE); ENFILE and EPROTO exist on POSIX only.
bool IsResourceShortage(const error_code& ec) {
  // The category is checked first, so the same number from another category is never taken as a
  // shortage.
  if (ec.category() != boost::system::system_category()) return false;
#ifndef _WIN32
  if (ec.value() == ENFILE) return true;
#endif
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory;
}

// These codes concern one pending connection or a passing condition, so the accept loop can accept
// again without pausing.
bool IsClientGoneBeforeAccept(const error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
#ifndef _WIN32
  if (ec.value() == EPROTO) return true;
#endif
  return ec == asio::error::connection_aborted || ec == asio::error::interrupted ||
         ec == asio::error::try_again || ec == asio::error::would_block ||
         ec == asio::error::no_permission;
}

}  // namespace tevra
