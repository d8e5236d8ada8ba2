#ifdef _WIN32

#include "os/descriptors.h"

namespace tevra::os {

// Windows has no small per-process limit like POSIX's 1024: sockets and
// file handles come from the kernel's handle table, which holds millions.
// The servers still get a bound, a generous fixed one, so that a flood of
// connections cannot take all memory; and nothing counts the handles open.
DescriptorUse CurrentDescriptorUse() { return DescriptorUse{.limit = 16384, .open = 64}; }

// There is no soft limit to lift.
void RaiseDescriptorLimit() {}

}  // namespace tevra::os

#endif  // _WIN32
