// Drawing a mask: each pixel's alpha multiplied by a closed shape's area coverage.
#pragma once

#include "halvex/runtime/mask.h"
#include "host/types.h"

namespace halvex::runtime::detail {

struct HostState;

// alpha *= the shape's coverage of the pixel (nonzero winding, antialiased with cairo, clipped
// to the world), rounded so that full coverage leaves alpha exactly as it was and no coverage
// gives 0. Works on 8-bit and 16-bit worlds of any size. An open shape encloses nothing, so it
// is refused with kHostErrorBadCallbackParameter, as is a world without usable pixels. Bands of
// rows are drawn on the host's threads.
HostError MultiplyCoverage(HostState& state, const MaskShape& shape, World& world);

}  // namespace halvex::runtime::detail
