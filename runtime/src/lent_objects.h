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
struct HandleBlock {
    HandleBlock(std::unique_ptr<MemoryBlock> block, uint64_t asked)
        : address(block->data()), memory(std::move(block)), size(asked) {}
    void* address;
    std::unique_ptr<MemoryBlock> memory;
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
