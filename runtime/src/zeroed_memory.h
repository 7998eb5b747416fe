// The memory behind every world and handle a host hands out: zeroed, from the host's pool of
// freed blocks where one of the size waits there, else fresh, and cleared on the host's threads.
#pragma once

#include <cstddef>
#include <memory>

#include "memory_block.h"

namespace halvex::runtime::detail {

struct HostState;

// bytes zeroed bytes, guarded or plain; null when memory is short.
std::unique_ptr<MemoryBlock> TakeZeroedMemory(HostState& state, std::size_t bytes, bool guarded);

// Hands a block its world or handle no longer needs to the host's pool, which keeps it or frees
// it. A guarded block is made inaccessible while it is kept.
void GiveBackMemory(HostState& state, std::unique_ptr<MemoryBlock> block);

}  // namespace halvex::runtime::detail
