// Everything one nearest-colour pass addresses: the source, the seed channel of the region map,
// the distances and the estimate, from the first pixel of the pass's area.
//
// Every image is addressed through separate channel addresses and strides, so that one
// description serves both depths (the channel type picks the width) and any channel layout.
// Pixel steps count channel values, row sizes count bytes, the distance strides count cells.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/pixel_traits.h"
#include "common/step_bytes.h"
#include "host/records.h"
#include "host/world_access.h"

namespace halvex {

// Four channel planes of one image: row size in bytes, pixel step in channel values.
template <class Channel>
struct ChannelPlanes {
    Channel* red;
    Channel* green;
    Channel* blue;
    Channel* alpha;
    std::ptrdiff_t row_size;
    std::ptrdiff_t pixel_step;

    ChannelPlanes Row(int64_t y) const {
        const std::ptrdiff_t bytes = static_cast<std::ptrdiff_t>(y) * row_size;
        return {StepBytes(red, bytes),
                StepBytes(green, bytes),
                StepBytes(blue, bytes),
                StepBytes(alpha, bytes),
                row_size,
                pixel_step};
    }
};

// Everything a pass addresses, from the first pixel of its area.
template <class Channel>
struct NearestColorArea {
    ChannelPlanes<const Channel> source;  // read by the initialisation only
    const Channel* seed;                  // likewise
    std::ptrdiff_t seed_row_size;         // bytes
    std::ptrdiff_t seed_step;             // channel values
    uint32_t* distance;
    std::ptrdiff_t distance_row_stride;  // cells
    std::ptrdiff_t distance_step;        // cells
    ChannelPlanes<Channel> estimate;
    int32_t rows;
    int32_t columns;
};

// The area of rows x columns pixels from pixel (inset, inset) of worlds laid out as the host
// makes them, P's four channels to a pixel: the seeds are channel seed_channel (0 alpha ...
// 3 blue) of region_map, the distances one cell per pixel, distance_stride cells to a row.
template <class P>
NearestColorArea<typename PixelTraits<P>::Channel> NearestColorAreaOf(
    const World& source, const World& region_map, int32_t seed_channel, const World& estimate,
    uint32_t* distances, std::ptrdiff_t distance_stride, std::ptrdiff_t inset, int32_t rows,
    int32_t columns) {
    using Channel = typename PixelTraits<P>::Channel;
    constexpr std::ptrdiff_t kPixelStep = sizeof(P) / sizeof(Channel);
    const P* from = PixelRow<P>(source, inset) + inset;
    P* to = PixelRow<P>(estimate, inset) + inset;
    const Channel* seed =
        reinterpret_cast<const Channel*>(PixelRow<P>(region_map, inset) + inset) + seed_channel;
    const auto source_row = static_cast<std::ptrdiff_t>(source.row_bytes);
    const auto estimate_row = static_cast<std::ptrdiff_t>(estimate.row_bytes);
    return {{&from->red, &from->green, &from->blue, &from->alpha, source_row, kPixelStep},
            seed,
            static_cast<std::ptrdiff_t>(region_map.row_bytes),
            kPixelStep,
            distances + inset * distance_stride + inset,
            distance_stride,
            1,
            {&to->red, &to->green, &to->blue, &to->alpha, estimate_row, kPixelStep},
            rows,
            columns};
}

}  // namespace halvex
