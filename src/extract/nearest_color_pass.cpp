#include "extract/nearest_color_pass.h"

#include <array>
#include <cmath>

#include "refine/pass_direction.h"

namespace halvex {
namespace {

HostError ReportRowStart(HostInData* in_data, ProgressRecord& progress) {
    if (const HostError error =
            in_data->progress(in_data->effect_ref, progress.base, progress.total)) {
        return error;
    }
    ++progress.base;
    return kHostErrorNone;
}

template <class Channel>
struct ChannelPlanes {
    Channel* red;
    Channel* green;
    Channel* blue;
    Channel* alpha;
    std::ptrdiff_t row_size;    // bytes
    std::ptrdiff_t pixel_step;  // channel values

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

template <class Channel>
HostError Initialise(HostInData* in_data, ProgressRecord& progress,
                     const ChannelPlanes<const Channel>& source, const Channel* seed,
                     std::ptrdiff_t seed_row_size, std::ptrdiff_t seed_step, uint32_t* distance,
                     std::ptrdiff_t distance_row_stride, std::ptrdiff_t distance_step,
                     const ChannelPlanes<Channel>& estimate, int32_t rows, int32_t columns) {
    for (int32_t y = 0; y < rows; ++y) {
        if (const HostError error = ReportRowStart(in_data, progress)) return error;
        const ChannelPlanes<const Channel> from = source.Row(y);
        const ChannelPlanes<Channel> to = estimate.Row(y);
        const Channel* seed_row = StepBytes(seed, static_cast<std::ptrdiff_t>(y) * seed_row_size);
        uint32_t* distance_row = distance + static_cast<std::ptrdiff_t>(y) * distance_row_stride;
        for (int32_t x = 0; x < columns; ++x) {
            const std::ptrdiff_t s = x * from.pixel_step;
            const std::ptrdiff_t e = x * to.pixel_step;
            to.red[e] = from.red[s];
            to.green[e] = from.green[s];
            to.blue[e] = from.blue[s];
            to.alpha[e] = from.alpha[s];
            distance_row[x * distance_step] =
                seed_row[x * seed_step] != 0 ? kSeedDistance : kUnreachedDistance;
        }
    }
    return kHostErrorNone;
}

struct NeighbourStep {
    int32_t dx;
    int32_t dy;
    bool diagonal;
};

// The order decides ties: the first neighbour with the smallest candidate wins, and only a
// strictly smaller candidate replaces the pixel's own distance. Both sweeps look at both
// horizontal neighbours, so a seed just to the right is found by the forward sweep already.
constexpr std::array<NeighbourStep, 5> kForwardNeighbours{
    {{-1, -1, true}, {0, -1, false}, {1, -1, true}, {-1, 0, false}, {1, 0, false}}};
constexpr std::array<NeighbourStep, 5> kBackwardNeighbours{
    {{-1, 0, false}, {1, 0, false}, {-1, 1, true}, {0, 1, false}, {1, 1, true}}};

// A neighbour as offsets from the visited pixel: in cells of the distance buffer and in
// bytes of the estimate, whose four channels share one geometry.
struct NeighbourOffset {
    std::ptrdiff_t distance;
    std::ptrdiff_t estimate_bytes;
    uint32_t cost;
};

template <class Channel, bool kForward>
HostError Sweep(HostInData* in_data, ProgressRecord& progress, uint32_t* distance,
                std::ptrdiff_t distance_row_stride, std::ptrdiff_t distance_step,
                const ChannelPlanes<Channel>& estimate, int32_t rows, int32_t columns) {
    const auto diagonal_cost = static_cast<uint32_t>(std::sqrt(2.0) * 10.0);
    const auto& steps = kForward ? kForwardNeighbours : kBackwardNeighbours;
    const std::ptrdiff_t pixel_bytes =
        estimate.pixel_step * static_cast<std::ptrdiff_t>(sizeof(Channel));
    std::array<NeighbourOffset, 5> neighbours{};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        neighbours[i] = {steps[i].dx * distance_step + steps[i].dy * distance_row_stride,
                         steps[i].dx * pixel_bytes + steps[i].dy * estimate.row_size,
                         steps[i].diagonal ? diagonal_cost : kStraightStepCost};
    }

    for (int32_t row = 0; row < rows; ++row) {
        if (const HostError error = ReportRowStart(in_data, progress)) return error;
        const int32_t y = kForward ? row : rows - 1 - row;
        const ChannelPlanes<Channel> line = estimate.Row(y);
        uint32_t* distance_row = distance + static_cast<std::ptrdiff_t>(y) * distance_row_stride;
        for (int32_t column = 0; column < columns; ++column) {
            const int32_t x = kForward ? column : columns - 1 - column;
            uint32_t* cell = distance_row + x * distance_step;
            uint32_t best = *cell;
            std::ptrdiff_t winner = 0;  // 0 is the pixel itself: it keeps its colour
            for (const NeighbourOffset& n : neighbours) {
                const uint32_t candidate = cell[n.distance] + n.cost;
                if (candidate < best) {
                    best = candidate;
                    winner = n.estimate_bytes;
                }
            }
            *cell = best;
            if (winner != 0) {
                const std::ptrdiff_t e = x * line.pixel_step;
                Channel* red = line.red + e;
                Channel* green = line.green + e;
                Channel* blue = line.blue + e;
                Channel* alpha = line.alpha + e;
                *red = *StepBytes(red, winner);
                *green = *StepBytes(green, winner);
                *blue = *StepBytes(blue, winner);
                *alpha = *StepBytes(alpha, winner);
            }
        }
    }
    return kHostErrorNone;
}

}  // namespace

template <class Channel>
HostError NearestColorPass(HostInData* in_data, ProgressRecord& progress, const Channel* source_red,
                           const Channel* source_green, const Channel* source_blue,
                           const Channel* source_alpha, const Channel* seed, uint32_t* distance,
                           Channel* estimate_red, Channel* estimate_green, Channel* estimate_blue,
                           Channel* estimate_alpha, int32_t rows, int32_t columns,
                           std::ptrdiff_t source_row_size, std::ptrdiff_t region_map_row_size,
                           std::ptrdiff_t distance_row_stride, std::ptrdiff_t estimate_row_size,
                           std::ptrdiff_t source_pixel_step, std::ptrdiff_t region_map_pixel_step,
                           std::ptrdiff_t distance_step, std::ptrdiff_t estimate_pixel_step,
                           NearestColorPassKind pass) {
    const ChannelPlanes<Channel> estimate{estimate_red,   estimate_green,    estimate_blue,
                                          estimate_alpha, estimate_row_size, estimate_pixel_step};
    switch (pass) {
        case NearestColorPassKind::kInitialise: {
            const ChannelPlanes<const Channel> source{source_red,      source_green,
                                                      source_blue,     source_alpha,
                                                      source_row_size, source_pixel_step};
            return Initialise<Channel>(in_data, progress, source, seed, region_map_row_size,
                                       region_map_pixel_step, distance, distance_row_stride,
                                       distance_step, estimate, rows, columns);
        }
        case NearestColorPassKind::kForwardSweep:
            return Sweep<Channel, true>(in_data, progress, distance, distance_row_stride,
                                        distance_step, estimate, rows, columns);
        case NearestColorPassKind::kBackwardSweep:
            return Sweep<Channel, false>(in_data, progress, distance, distance_row_stride,
                                         distance_step, estimate, rows, columns);
    }
    return kHostErrorNone;
}

#define HALVEX_NEAREST_COLOR_PASS(Channel)                                                 \
    template HostError NearestColorPass<Channel>(                                          \
        HostInData*, ProgressRecord&, const Channel*, const Channel*, const Channel*,      \
        const Channel*, const Channel*, uint32_t*, Channel*, Channel*, Channel*, Channel*, \
        int32_t, int32_t, std::ptrdiff_t, std::ptrdiff_t, std::ptrdiff_t, std::ptrdiff_t,  \
        std::ptrdiff_t, std::ptrdiff_t, std::ptrdiff_t, std::ptrdiff_t, NearestColorPassKind);
HALVEX_NEAREST_COLOR_PASS(uint8_t)
HALVEX_NEAREST_COLOR_PASS(uint16_t)
#undef HALVEX_NEAREST_COLOR_PASS

}  // namespace halvex
