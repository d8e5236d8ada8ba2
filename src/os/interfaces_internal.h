// Shared by the systems' implementations of InterfaceAddresses.
#pragma once

#include <string>
#include <vector>

#include "os/interfaces.h"

namespace tevra::os::internal {

// Appends `address` (numeric, a zone suffix is dropped) with its loopback
// mark, unless the list holds it already.
void AddInterfaceAddress(std::vector<InterfaceAddress>& list, std::string address, bool ipv6);

}  // namespace tevra::os::internal
