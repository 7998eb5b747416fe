#include "extract/region_colors.h"

#include <cstddef>

#include "common/pixel_traits.h"
#include "common/step_bytes.h"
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
    constexpr std::ptrdiff_t kPixelStep = sizeof(P) / sizeof(Channel);

    const int32_t width = source->width;
    const int32_t height = source->height;
    auto* from = static_cast<const P*>(source->data);
    auto* to = static_cast<P*>(estimate->data);
    const Channel* seed = reinterpret_cast<const Channel*>(region_map->data) + channel_index;
    const std::ptrdiff_t source_row = static_cast<std::ptrdiff_t>(source->row_bytes);
    const std::ptrdiff_t region_map_row = static_cast<std::ptrdiff_t>(region_map->row_bytes);
    const std::ptrdiff_t estimate_row = static_cast<std::ptrdiff_t>(estimate->row_bytes);
    const std::ptrdiff_t distance_stride = estimate->width;

    auto pass = [&](std::ptrdiff_t pixel_offset, std::ptrdiff_t row_offset, int32_t rows,
                    int32_t columns, NearestColorPassKind kind) {
        const P* s = StepBytes(from + pixel_offset, row_offset * source_row);
        P* e = StepBytes(to + pixel_offset, row_offset * estimate_row);
        return NearestColorPassOnHostThreads<Channel>(
            estimate, in_data, progress, &s->red, &s->green, &s->blue, &s->alpha,
            StepBytes(seed + pixel_offset * kPixelStep, row_offset * region_map_row),
            distance_buffer + row_offset * distance_stride + pixel_offset, &e->red, &e->green,
            &e->blue, &e->alpha, rows, columns, source_row, region_map_row, distance_stride,
            estimate_row, kPixelStep, kPixelStep, 1, kPixelStep, kind);
    };

    HostError error = pass(0, 0, height, width, NearestColorPassKind::kInitialise);
    // The sweeps of a small image may have rows yet no columns; they still report progress
    // per row, but their inset origin would lie past the image, so they start at the origin
    // and touch no pixel.
    const int32_t inset_rows = height - 2 * kInset;
    const int32_t inset_columns = width - 2 * kInset;
    const std::ptrdiff_t inset = inset_rows > 0 && inset_columns > 0 ? kInset : 0;
    if (error == kHostErrorNone) {
        error = pass(inset, inset, inset_rows, inset_columns, NearestColorPassKind::kForwardSweep);
    }
    if (error == kHostErrorNone) {
        error = pass(inset, inset, inset_rows, inset_columns, NearestColorPassKind::kBackwardSweep);
    }
    return error;
}

template HostError EstimateRegionColors<Pixel8>(HostInData*, ProgressRecord&, World*, World*,
                                                int32_t, World*, uint32_t*);
template HostError EstimateRegionColors<Pixel16>(HostInData*, ProgressRecord&, World*, World*,
                                                 int32_t, World*, uint32_t*);

}  // namespace halvex
