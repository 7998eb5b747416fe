// Turns a trimap into the masks the effect's path parameters take: the foreground and the
// non-background regions traced along pixel edges, every boundary loop (outer or hole) one
// closed polygon with integer vertices, so that our host's masks cover pixels exactly 0 or
// fully and the effect's odd/even combination of the masks gives the region back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "halvex/runtime/mask.h"

namespace halvex::cli {

// A closed polygon along pixel edges; vertex (x, y) is the corner between pixels.
struct TracedLoop {
    std::vector<runtime::Vec2> vertices;  // corners only, no collinear points
    double area = 0.0;                    // enclosed area, positive
    int32_t top = 0;                      // the topmost vertex, then the leftmost of those
    int32_t left = 0;
};

// The first `keep` boundary loops of the 4-connected regions where inside(x, y) holds, in the
// order of their largest area first (ties: topmost, then leftmost, vertex first). Runs in time
// linear in the pixel count. inside has width * height entries, row after row.
std::vector<TracedLoop> TraceRegionLoops(const std::vector<uint8_t>& inside, int32_t width, int32_t height,
                                         std::size_t keep = SIZE_MAX);

inline constexpr std::size_t kMaxMasksPerClass = 10;

struct TrimapMasks {
    std::vector<runtime::Mask> inside;   // foreground (= full), at most ten
    std::vector<runtime::Mask> outside;  // non-background (> 0), at most ten
};

// classes: 0 background, 1 unknown, 2 foreground (see ReadTrimapFile).
TrimapMasks TraceTrimap(const std::vector<uint8_t>& classes, int32_t width, int32_t height);

}  // namespace halvex::cli
