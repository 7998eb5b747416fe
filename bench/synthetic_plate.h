// The frame the benchmarks key: a plate made in memory, so that a fresh clone needs no image
// files, and the paths a user would draw on it.
//
// The plate is a smooth gradient with a coloured disc in the middle and a little noise on
// both, so that the colour estimation and the alpha see real colour differences, and the disc's
// antialiased edge gives the matte a soft band. The paths are Bezier circles, so that the
// masks go through the host's curve flattening as a user's round paths would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "halvex/runtime/host.h"
#include "halvex/runtime/mask.h"
#include "halvex/runtime/world.h"

namespace halvex::bench {

struct FrameFormat {
    int32_t width;
    int32_t height;
    runtime::Depth depth;

    // "4K 16-bit", as the benchmark names and the table show it.
    std::string Name() const;
    // Bytes of the frame's pixels: what one frame copy moves.
    int64_t PixelBytes() const;
};

inline constexpr int32_t kHdWidth = 1920;
inline constexpr int32_t kHdHeight = 1080;
inline constexpr int32_t k4KWidth = 3840;
inline constexpr int32_t k4KHeight = 2160;

// Every format the speed benchmarks cover, smallest first.
std::vector<FrameFormat> BenchFormats();

// The layer's masks, by path identifier (mask n answers to identifier n).
enum PlatePath : int32_t {
    kInsidePath = 1,            // a circle well inside the disc: certain foreground
    kOutsidePath = 2,           // a circle around the disc: outside it, certain background
    kForegroundStrokePath = 3,  // an open arc over the disc's edge, for a foreground cleanup
    kBackgroundStrokePath = 4,  // an open arc in the background, for a background cleanup
};

// The plate at the format's size and depth, every pixel opaque (16-bit: 32768, as a host
// hands layers over). The same format always gives the same pixels.
runtime::OwnedWorld MakePlate(runtime::Host& host, const FrameFormat& format);

// The paths of a plate of that size, in PlatePath order.
std::vector<runtime::Mask> PlateMasks(int32_t width, int32_t height);

}  // namespace halvex::bench
