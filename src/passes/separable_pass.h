// A separable operation as two one-dimensional passes: the first from the image into a scratch
// world, the second from the scratch world back into the image. The driver owns what every
// such operation shares: the scratch world, the order of the two directions, each pass's
// geometry and the progress. The operation brings only its reducer, which combines the pixels
// along a line: the kernel's weighted sum (passes/kernel_pass.h) or the window's extreme
// (passes/window_pass.h).
//
// A reducer is a value with
//
//     Record RecordFor(const PassLine& line) const;  // the row function's record for one pass
//     template <class P, PassDirection D>
//     static constexpr auto kRow = &SomeRow<P, D>;   // a row function (common/row_iteration.h)
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/host_calls.h"
#include "common/pixel_traits.h"
#include "common/row_iteration.h"
#include "host/records.h"
#include "passes/pass_direction.h"

namespace halvex {

// What the driver tells the reducer about one pass. Positions and counts are 32-bit and the
// stride pointer-sized, so that worlds of any size the host can make work.
struct PassLine {
    int32_t count = 0;          // pixels along the pass direction
    std::ptrdiff_t stride = 0;  // bytes per row of the pass's source world
    int32_t columns = 0;        // pixels of each row to write
};

// Runs the pass in direction `first` from image into scratch, then the other direction from
// scratch back into image, each at the depth of its destination world; scratch must have the
// image's size and depth. An error already pending skips both passes; a failed first pass
// skips the second, so the image is only ever rewritten by the second pass. The progress base
// grows by one increment per pass, run or skipped. Returns the first error.
template <class Reducer>
HostError RunSeparablePasses(HostInData* in_data, ProgressRecord& progress, World* scratch,
                             World* image, PassDirection first, const Reducer& reducer,
                             HostError pending = kHostErrorNone) {
    const auto pass = [&](auto direction, World* source, World* destination) {
        constexpr PassDirection kDirection = decltype(direction)::value;
        const PassLine line{kDirection == PassDirection::kHorizontal ? image->width : image->height,
                            static_cast<std::ptrdiff_t>(source->row_bytes),
                            RowLength(source, *destination)};
        const auto record = reducer.RecordFor(line);
        return WithPixelType(*destination, [&](auto pixel) {
            constexpr auto kRow = Reducer::template kRow<decltype(pixel), kDirection>;
            return IterateRows<kRow>(in_data, progress, source, record, destination);
        });
    };
    using Horizontal = std::integral_constant<PassDirection, PassDirection::kHorizontal>;
    using Vertical = std::integral_constant<PassDirection, PassDirection::kVertical>;
    const bool horizontal_first = first == PassDirection::kHorizontal;

    HostError error = pending;
    if (error == kHostErrorNone) {
        error = horizontal_first ? pass(Horizontal{}, image, scratch)
                                 : pass(Vertical{}, image, scratch);
    }
    progress.base += progress.increment;
    if (error == kHostErrorNone) {
        error = horizontal_first ? pass(Vertical{}, scratch, image)
                                 : pass(Horizontal{}, scratch, image);
    }
    progress.base += progress.increment;
    return error;
}

}  // namespace halvex
