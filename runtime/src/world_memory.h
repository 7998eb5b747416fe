// Pixel memory of the worlds a host makes, for its own API and for the effect's new_world.
#pragma once

#include <memory>

#include "halvex/runtime/world.h"
#include "host/types.h"
#include "memory_block.h"
#include "world_shape.h"

namespace halvex::runtime::detail {

struct HostState;

// The zeroed rows of one world, in a block from the host's memory (see zeroed_memory.h). Guarded
// (HostOptions::guard_worlds), they lie in pages of their own between inaccessible ones, ending
// where the trailing one starts, and their padding and the slack before them are checked when
// they are freed (see world_canaries.h).
class WorldMemory {
public:
    WorldMemory(HostState& state, const WorldShape& shape);
    // Rows never given back (a world still alive when its host ends) are checked and freed here.
    ~WorldMemory();
    WorldMemory(const WorldMemory&) = delete;
    WorldMemory& operator=(const WorldMemory&) = delete;

    // Null when memory was short.
    void* address() const { return block_ != nullptr ? block_->data() : nullptr; }

    // Checks the guards and hands the rows back to the host for the next world or handle of
    // their size.
    void GiveBack(HostState& state);

private:
    // A changed guard byte is reported, naming the world, and aborts the process: the write that
    // changed it is a fault of whoever made it, and the test that made it must fail, not pass on.
    void CheckGuards() const;

    WorldShape shape_;
    std::unique_ptr<MemoryBlock> block_;
};

// Fills world with a zeroed width x height world of that depth, rows padded by the host's
// row padding, and counts it. kHostErrorBadCallbackParameter for a negative size,
// kHostErrorOutOfMemory above the host's allocation limit or when memory is short.
HostError AllocateWorld(HostState& state, int32_t width, int32_t height, Depth depth,
                        bool made_by_effect, World& world);

// Frees a world this host made in the same way (made_by_effect must match) and clears the
// record. kHostErrorBadCallbackParameter for any other world.
HostError FreeWorld(HostState& state, World& world, bool made_by_effect);

}  // namespace halvex::runtime::detail
