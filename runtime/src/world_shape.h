// What the guards around a world need to know of it: where its pixels end in each row, and how
// to name it when something wrote outside them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "halvex/runtime/world.h"

namespace halvex::runtime::detail {

struct WorldShape {
    int32_t width = 0;
    int32_t height = 0;
    Depth depth = Depth::k8;
    int64_t row_bytes = 0;
    bool made_by_effect = false;  // through new_world, not Host::MakeWorld

    int64_t pixel_bytes_per_row() const { return int64_t{width} * PixelBytes(depth); }
    // At least one byte, so that even an empty world has an address of its own.
    int64_t bytes() const { return std::max<int64_t>(row_bytes * height, 1); }
};

// "5 x 3 8-bit world from new_world": enough to tell which of a test's worlds a report is about.
inline std::string Describe(const WorldShape& shape) {
    return std::to_string(shape.width) + " x " + std::to_string(shape.height) +
           (shape.depth == Depth::k16 ? " 16-bit" : " 8-bit") + " world from " +
           (shape.made_by_effect ? "new_world" : "MakeWorld");
}

}  // namespace halvex::runtime::detail
