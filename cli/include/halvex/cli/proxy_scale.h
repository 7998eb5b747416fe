// Rendering at 1/N resolution, as a host's proxy mode does: the layer is scaled down by
// averaging N x N blocks and the masks are scaled with it; the effect is told the downsample
// ratio and scales its own pixel distances.
#pragma once

#include <cstdint>
#include <vector>

#include "halvex/cli/host_image.h"
#include "halvex/runtime/mask.h"

namespace halvex::cli {

inline constexpr int32_t kMaxDownsample = 64;

// ceil(width / factor) x ceil(height / factor); a block at the right or bottom edge averages
// the pixels it has. Colour is averaged weighted by alpha, so that transparent pixels lend no
// colour to their neighbours.
HostImage DownsampleImage(const HostImage& image, int32_t factor);

// Every vertex and tangent divided by factor: pixel (i, j) of the proxy covers
// [i * factor, (i + 1) * factor) of the full layer.
std::vector<runtime::Mask> DownsampleMasks(std::vector<runtime::Mask> masks, int32_t factor);

}  // namespace halvex::cli
