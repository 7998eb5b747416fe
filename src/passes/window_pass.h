// The row functions of "Edge Thin": the extreme (minimum or maximum) of the alpha over a
// window of integer half-width k, blended with the extreme over the window one pixel wider by
// the fractional part of the radius, so the result moves continuously with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/records.h"
#include "passes/pass_direction.h"
#include "passes/separable_pass.h"

namespace halvex {

// Handed to the row functions. Positions and counts are 32-bit and the stride pointer-sized,
// so that worlds of any size the host can make work.
struct WindowRecord {
    int32_t radius = 0;         // the integer half-width k
    double fraction = 0.0;      // f in [0, 1): the weight of the one-pixel-wider window
    int32_t count = 0;          // pixels along the pass direction
    std::ptrdiff_t stride = 0;  // bytes per row of the pass's source world (vertical only)
    int32_t columns = 0;        // pixels of each row to write
};

enum class Extreme { kMinimum, kMaximum };

// One row of a pass, called with the source and destination pixels in column 0 of row y:
// writes the windowed extreme of the source alpha to the destination's alpha only, for each of
// the row's columns. The minimum starts from the full value, so a 16-bit 32768 comes out as
// 32767.
template <class P, PassDirection D, Extreme E>
HostError WindowRow(const WindowRecord& record, int32_t x, int32_t y, const P* source,
                    P* destination);

// The thin's reducer for the separable driver (passes/separable_pass.h): the extreme over the
// window of half-width radius, moved towards the wider window's by the fraction.
template <Extreme E>
struct WindowExtreme {
    int32_t radius = 0;
    double fraction = 0.0;

    WindowRecord RecordFor(const PassLine& line) const {
        return {radius, fraction, line.count, line.stride, line.columns};
    }
    template <class P, PassDirection D>
    static constexpr auto kRow = &WindowRow<P, D, E>;
};

}  // namespace halvex
