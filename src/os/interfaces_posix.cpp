// The machine's addresses on Linux, macOS and the BSDs.
#ifndef _WIN32

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>

#include "os/interfaces_internal.h"

namespace tevra::os {

// Lists every address of every interface that is up, skipping entries with no address or a family
// other than IPv4 and IPv6.
Result<std::vector<InterfaceAddress>> InterfaceAddresses() {
  ifaddrs* list = nullptr;
  // On failure nothing was allocated, so the error returns before any list needs freeing.
  if (getifaddrs(&list) != 0) return ErrnoStatus("getifaddrs", errno);
  std::vector<InterfaceAddress> out;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || (it->ifa_flags & IFF_UP) == 0) continue;
    const int family = it->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    // getnameinfo wants the exact length of the address structure, which only the family tells.
    const socklen_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    char host[NI_MAXHOST];
    // NI_NUMERICHOST formats the address without asking DNS; a link-local IPv6 address comes back
    // with its zone ("fe80::1%eth0"), which AddInterfaceAddress drops.
    if (getnameinfo(it->ifa_addr, size, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
      continue;
    }
    internal::AddInterfaceAddress(out, host, family == AF_INET6);
  }
  // Runs after the loop because every host text was copied into a std::string by then.
  freeifaddrs(list);
  return out;
}

}  // namespace tevra::os

#endif  // !_WIN32
