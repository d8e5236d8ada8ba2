#include "os/interfaces_internal.h"

#include <algorithm>

namespace tevra::os::internal {

// Adds `address` unless an equal one is there; a zone ("%eth0") is dropped.
void AddInterfaceAddress(std::vector<InterfaceAddress>& list, std::string address, bool ipv6) {
  if (size_t zone = address.find('%'); zone != std::string::npos) address.resize(zone);
  bool loopback = ipv6 ? address == "::1" : address.rfind("127.", 0) == 0;
  auto same = [&](const InterfaceAddress& a) { return a.address == address; };
  if (std::find_if(list.begin(), list.end(), same) != list.end()) return;
  list.push_back({std::move(address), ipv6, loopback});
}

}  // namespace tevra::os::internal
