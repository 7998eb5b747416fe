// Turns a trimap into the masks the effect's path parameters take: the foreground and the
// non-background regions traced along pixel edges, every boundary loop (outer or hole) one
// closed polygon with integer vertices, so that our host's masks cover pixels exactly 0 or
// fully and the effect's odd/even combination of the masks gives the region back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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
// linear in the pixel count. inside has width * height entries, row after row. found, when
// given, receives how many loops there are in all.
std::vector<TracedLoop> TraceRegionLoops(const std::vector<uint8_t>& inside, int32_t width,
                                         int32_t height, std::size_t keep = SIZE_MAX,
                                         std::size_t* found = nullptr);

inline constexpr std::size_t kMaxMasksPerClass = 10;

struct TrimapMasks {
    std::vector<runtime::Mask> inside;   // foreground (= full), at most ten
    std::vector<runtime::Mask> outside;  // non-background (> 0), at most ten
    // What the masks leave out or cannot say, for the notes.
    std::size_t inside_loops = 0;  // boundary loops of the foreground, before ten are kept
    std::size_t outside_loops = 0;
    std::size_t background_pixels = 0;
    std::size_t foreground_pixels = 0;
    // Background enclosed by foreground: an inside path clears the background marks under it,
    // so these pixels come out uncertain.
    std::size_t enclosed_background_pixels = 0;
};

// classes: 0 background, 1 unknown, 2 foreground (see ReadTrimapFile).
TrimapMasks TraceTrimap(const std::vector<uint8_t>& classes, int32_t width, int32_t height);

// What a user should hear about a traced trimap, each line starting with label: no background
// or no foreground at all, loops beyond the ten kept, background that comes out uncertain.
// low and high are the levels it was read with, on the 0 .. 255 scale.
std::vector<std::string> TrimapNotes(const TrimapMasks& masks, const std::string& label, double low,
                                     double high);

}  // namespace halvex::cli
