// What stands behind each address the host lends the effect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "halvex/runtime/mask.h"
#include "memory_block.h"
#include "path_geometry.h"
#include "world_memory.h"

namespace halvex::runtime::detail {

struct HostState;

// Behind World::host_private of every world the host makes.
struct WorldBlock {
    WorldBlock(HostState& state, const WorldShape& shape)
        : memory(state, shape), bytes(shape.bytes()), made_by_effect(shape.made_by_effect) {}
    WorldMemory memory;
    int64_t bytes;
    bool made_by_effect;  // through new_world, not Host::MakeWorld
};

// A HostMemHandle is the address of `address`, the block's first word: *handle is the memory's
// address, locked or not, because memory never moves. What the effect leaves behind is freed
// when the host ends.
// Standard layout, so that the handle (the address of the first member) is the block's own
// address: the memory is owned through a plain pointer rather than a unique_ptr, whose layout
// not every compiler counts as standard.
struct HandleBlock {
    HandleBlock(std::unique_ptr<MemoryBlock> block, uint64_t asked)
        : address(block->data()), memory(block.release()), size(asked) {}
    ~HandleBlock() { delete memory; }
    // Hands the memory on (to the host's pool), leaving the block without it.
    std::unique_ptr<MemoryBlock> TakeMemory() {
        std::unique_ptr<MemoryBlock> taken(memory);
        memory = nullptr;
        return taken;
    }
    HandleBlock(const HandleBlock&) = delete;
    HandleBlock& operator=(const HandleBlock&) = delete;
    void* address;
    MemoryBlock* memory;
    uint64_t size;
    int32_t locks = 0;
};

// A mask resolved at the time of its checkout.
struct CheckedOutPath {
    int32_t path_id = 0;
    MaskShape shape;
};

struct PreparedSegment {
    const CheckedOutPath* path = nullptr;
    int32_t segment = 0;
    SegmentPrep prep;
};

// Display texts by index; the terminating entry has none.
struct LoadedStringTable {
    std::vector<std::string> texts;
};

}  // namespace halvex::runtime::detail
