// Copying a world's pixels row by row, for restoring a stage's input between timed runs.
#pragma once

#include <cstring>

#include "halvex/runtime/world.h"

namespace halvex::bench {

// Both worlds have one size and depth; rows are stepped by each world's own row size.
inline void CopyPixels(const World& from, World& to) {
    const auto row_size =
        static_cast<std::size_t>(from.width * runtime::PixelBytes(runtime::DepthOf(from)));
    for (int32_t y = 0; y < from.height; ++y) {
        std::memcpy(static_cast<unsigned char*>(to.data) + y * to.row_bytes,
                    static_cast<const unsigned char*>(from.data) + y * from.row_bytes, row_size);
    }
}

}  // namespace halvex::bench
