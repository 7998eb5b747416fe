// Combining path masks into the region map's marks: red = foreground, green = background,
// alpha = uncertain, each 0 or the full value. The mask is the source pixel's alpha; a mask
// value counts as covered from the covered threshold on (16383 / 127), just below one half,
// so that an antialiased edge pixel of exactly half coverage is not lost to rounding.
#pragma once

#include <cstdint>

#include "host/records.h"
#include "render/matte_row.h"

namespace halvex {

// Single path: red where the mask is at least one half, green elsewhere; alpha, blue untouched.
template <class P>
HostError SplitByMask(const NoRecord&, int32_t x, int32_t y, const P* mask, P* map);

// Each outside path: green flips where the mask covers the pixel. Only green changes.
template <class P>
HostError ToggleBackground(const NoRecord&, int32_t x, int32_t y, const P* mask, P* map);

// After the outside paths: green marks the pixels covered an even number of times.
template <class P>
HostError InvertBackground(const NoRecord&, int32_t x, int32_t y, const P* no_source, P* map);

// Each inside path: red flips where the mask covers the pixel. A flip to set also clears the
// background mark, so a pixel inside an odd number of inside paths is never background; a
// flip back to clear does not restore it, so the pixel ends uncertain.
template <class P>
HostError ToggleForeground(const NoRecord&, int32_t x, int32_t y, const P* mask, P* map);

// After the inside paths: alpha marks the pixels that carry neither red nor green.
template <class P>
HostError MarkUncertain(const NoRecord&, int32_t x, int32_t y, const P* no_source, P* map);

// "Invert Extraction": red and green exchange values; the uncertain mark stays.
template <class P>
HostError SwapMarks(const NoRecord&, int32_t x, int32_t y, const P* no_source, P* map);

HALVEX_DECLARE_MATTE_RULE(SplitByMask, NoRecord)
HALVEX_DECLARE_MATTE_RULE(ToggleBackground, NoRecord)
HALVEX_DECLARE_MATTE_RULE(InvertBackground, NoRecord)
HALVEX_DECLARE_MATTE_RULE(ToggleForeground, NoRecord)
HALVEX_DECLARE_MATTE_RULE(MarkUncertain, NoRecord)
HALVEX_DECLARE_MATTE_RULE(SwapMarks, NoRecord)

}  // namespace halvex
