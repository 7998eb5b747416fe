#include "extract/region_colors.h"

#include <cstddef>

#include "common/pixel_traits.h"
#include "extract/nearest_color_pass.h"

namespace halvex {
namespace {

// The sweeps work on the image less two pixels on each side: the outermost ring is never
// touched and the second ring is only read, as the neighbours of the inset's edge.
constexpr int32_t kInset = 2;

}  // namespace

template <class P>
HostError EstimateRegionColors(HostInData* in_data, ProgressRecord& progress, World* source,
                               World* region_map, int32_t channel_index, World* estimate,
                               uint32_t* distance_buffer) {
    using Channel = typename PixelTraits<P>::Channel;
    const int32_t width = source->width;
    const int32_t height = source->height;
    auto pass = [&](std::ptrdiff_t inset, int32_t rows, int32_t columns,
                    NearestColorPassKind kind) {
        return NearestColorPassOnHostThreads<Channel>(
            estimate, in_data, progress,
            NearestColorAreaOf<P>(*source, *region_map, channel_index, *estimate, distance_buffer,
                                  estimate->width, inset, rows, columns),
            kind);
    };

    HostError error = pass(0, height, width, NearestColorPassKind::kInitialise);
    // The sweeps of a small image may have rows yet no columns; they still report progress
    // per row, but their inset origin would lie past the image, so they start at the origin
    // and touch no pixel.
    const int32_t inset_rows = height - 2 * kInset;
    const int32_t inset_columns = width - 2 * kInset;
    const std::ptrdiff_t inset = inset_rows > 0 && inset_columns > 0 ? kInset : 0;
    if (error == kHostErrorNone) {
        error = pass(inset, inset_rows, inset_columns, NearestColorPassKind::kForwardSweep);
    }
    if (error == kHostErrorNone) {
        error = pass(inset, inset_rows, inset_columns, NearestColorPassKind::kBackwardSweep);
    }
    return error;
}

template HostError EstimateRegionColors<Pixel8>(HostInData*, ProgressRecord&, World*, World*,
                                                int32_t, World*, uint32_t*);
template HostError EstimateRegionColors<Pixel16>(HostInData*, ProgressRecord&, World*, World*,
                                                 int32_t, World*, uint32_t*);

}  // namespace halvex
