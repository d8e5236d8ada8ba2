// The machine's own network addresses, as a server bound to every address
// can be reached at: the preview names them to other devices and counts
// them as its own hosts.
#pragma once

#include <string>
#include <vector>

#include "base/status.h"

namespace tevra::os {

struct InterfaceAddress {
  // Numeric form: "192.168.1.20", "fe80::1" (without a zone).
  std::string address;
  bool ipv6 = false;
  // 127.0.0.0/8 or ::1, whatever interface holds it. An address added to
  // the loopback device that is not one of these is no loopback address.
  bool loopback = false;
};

// The IPv4 and IPv6 addresses of the interfaces that are up, in the order
// the system lists them (getifaddrs on POSIX, GetAdaptersAddresses on
// Windows), each address once. Errors name the call and its reason.
Result<std::vector<InterfaceAddress>> InterfaceAddresses();

}  // namespace tevra::os
