// What stands behind each address the host lends the effect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "halvex/runtime/mask.h"
#include "path_geometry.h"
#include "world_memory.h"

namespace halvex::runtime::detail {

// Memory from calloc, freed with its owner: what the effect leaves behind is freed when the
// host ends.
struct CallocMemory {
    explicit CallocMemory(std::size_t bytes) : address(std::calloc(bytes, 1)) {}
    ~CallocMemory() { std::free(address); }
    CallocMemory(const CallocMemory&) = delete;
    CallocMemory& operator=(const CallocMemory&) = delete;
    void* address;
};

// Behind World::host_private of every world the host makes.
struct WorldBlock {
    WorldBlock(const WorldShape& shape, bool guarded)
        : memory(shape, guarded), bytes(shape.bytes()), made_by_effect(shape.made_by_effect) {}
    WorldMemory memory;
    int64_t bytes;
    bool made_by_effect;  // through new_world, not Host::MakeWorld
};

// A HostMemHandle is the address of memory.address: *handle is the memory's address, locked
// or not, because memory never moves.
struct HandleBlock {
    HandleBlock(std::size_t allocated, uint64_t asked) : memory(allocated), size(asked) {}
    CallocMemory memory;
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
