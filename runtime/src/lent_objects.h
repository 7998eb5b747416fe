// What stands behind each address the host lends the effect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "halvex/runtime/mask.h"
#include "path_geometry.h"

namespace halvex::runtime::detail {

// Behind World::host_private of every world the host makes.
struct WorldBlock {
    void* memory = nullptr;
    int64_t bytes = 0;
    bool made_by_effect = false;  // through new_world, not Host::MakeWorld
};

// A HostMemHandle is the address of `memory`: *handle is the memory's address, locked or not,
// because memory never moves.
struct HandleBlock {
    void* memory = nullptr;
    uint64_t size = 0;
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
