// The process's limit on open descriptors (files, sockets) and how many it
// holds, for servers that keep their connections below that limit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tevra::os {

struct DescriptorUse {
  uint64_t limit = 0;  // the soft limit; 2^20 when the system sets none
  size_t open = 0;     // open now; a guess (64) where the system cannot tell
};

DescriptorUse CurrentDescriptorUse();

// Lifts the soft limit to the hard one, as servers do: a preview holds a
// descriptor per open connection and file being served, and the soft limit
// is often 1024. A refusal leaves the old limit, which still works.
void RaiseDescriptorLimit();

}  // namespace tevra::os
