#include "refine/cleanup_stroke.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "common/pixel_traits.h"
#include "common/row_iteration.h"
#include "paths/path_segments.h"

namespace halvex {
namespace {

// The dab's square footprint: columns [span_start, span_end), rows [first_row, row_end).
// Bounds are clamped in double and truncated toward zero. The first row subtracts R alone,
// without the half pixel that the span start subtracts. Each bound is also held within the
// world, which changes no footprint (a bound beyond the world leaves the same span empty) but
// keeps every conversion in range for centres far off the layer.
struct DabFootprint {
    int32_t span_start = 0;
    int32_t span_end = 0;
    int32_t first_row = 0;
    int32_t row_end = 0;

    int64_t Width() const { return std::max<int64_t>(0, int64_t{span_end} - span_start); }
    int64_t Rows() const { return std::max<int64_t>(0, int64_t{row_end} - first_row); }
};

DabFootprint FootprintOf(int32_t cx, int32_t cy, double radius, const World& world) {
    const double reach = 1.5 * radius;
    const double x = cx;
    const double y = cy;
    const double width = world.width;
    const double height = world.height;
    DabFootprint footprint;
    footprint.span_start = static_cast<int32_t>(std::min(std::max(0.0, x - (reach + 0.5)), width));
    footprint.span_end = static_cast<int32_t>(std::max(std::min(x + reach + 0.5, width), 0.0));
    footprint.first_row = static_cast<int32_t>(std::min(std::max(0.0, y - reach), height));
    footprint.row_end = static_cast<int32_t>(std::max(std::min(y + reach + 0.5, height), 0.0));
    return footprint;
}

// Each footprint row is handed to a row function from its span start on.
RowStarts RowsOf(const DabFootprint& footprint) {
    return {footprint.span_start, footprint.first_row, footprint.row_end};
}

// The stroke's generator, with the product wrapping at 32 bits before the modulo. The wrap
// makes it no true multiplicative generator, so there is no jumping ahead: states are stepped
// one by one.
uint32_t NextRandomState(uint32_t state) { return (state * 16807u) % 2147483647u; }

struct DabRecord {
    int32_t centre_x = 0;
    int32_t centre_y = 0;
    int32_t span_start = 0;
    int32_t span_end = 0;
    float amplitude = 0.0f;     // ±pressure × full value
    float spread = 0.0f;        // the Gaussian's denominator s
    float ratio_step = 0.0f;    // exp(−2 / s)
    float jitter_scale = 0.0f;  // turns a random state into a jitter
    uint32_t random_state = 0;  // the state the dab starts from
    // Rows may run on any thread in any order, yet the numbers must be drawn as if row by row
    // from the top, each row from the left: every row starts from its own precomputed state.
    int32_t first_row = 0;
    const uint32_t* row_start_states = nullptr;
};

// The column run [span_start, span_end) of row y: the Gaussian is evaluated once at the span
// start, then carried along the row by its ratio to the next column.
template <class P>
HostError DabRow(const DabRecord& dab, int32_t, int32_t y, const P*, P* row) {
    const int64_t dy = int64_t{y} - dab.centre_y;
    const int64_t dx = int64_t{dab.span_start} - dab.centre_x;

    const float distance_squared = static_cast<float>(dx * dx + dy * dy);
    double gaussian = static_cast<double>(std::exp(-distance_squared / dab.spread));
    const int64_t ratio_numerator = 2 * (int64_t{dab.centre_x} - dab.span_start) - 1;
    float ratio = static_cast<float>(
        std::exp(static_cast<double>(ratio_numerator) / static_cast<double>(dab.spread)));

    uint32_t state = dab.row_start_states[y - dab.first_row];
    const int64_t columns = int64_t{dab.span_end} - dab.span_start;
    for (int64_t i = 0; i < columns; ++i) {
        state = NextRandomState(state);
        const float jitter = static_cast<float>(state) * dab.jitter_scale;
        const double value =
            (static_cast<double>(jitter) + 1.0) * (static_cast<double>(dab.amplitude) * gaussian) +
            static_cast<double>(row[i].alpha);
        // Truncation toward zero, then the clamp: the full value, never 32768.
        constexpr double kFull = PixelTraits<P>::kFull;
        row[i].alpha = static_cast<typename PixelTraits<P>::Channel>(
            value <= 0.0 ? 0.0 : std::min(value, kFull));
        gaussian = gaussian * static_cast<double>(ratio);
        ratio = ratio * dab.ratio_step;
    }
    return kHostErrorNone;
}

struct ColorRestoreRecord {
    int32_t centre_x = 0;
    int32_t centre_y = 0;
    int32_t span_start = 0;
    int32_t span_end = 0;
};

template <class P>
HostError ColorRestoreRow(const ColorRestoreRecord& restore, int32_t, int32_t, const P* input_row,
                          P* output_row) {
    const int64_t columns = int64_t{restore.span_end} - restore.span_start;
    for (int64_t i = 0; i < columns; ++i) {
        output_row[i].red = input_row[i].red;
        output_row[i].green = input_row[i].green;
        output_row[i].blue = input_row[i].blue;
    }
    return kHostErrorNone;
}

// row_start_states is the caller's scratch, so that a stroke reuses one buffer for all dabs.
HostError StampDab(HostInData* in_data, const ProgressRecord& progress, World* output, int32_t x,
                   int32_t y, double radius, double pressure, bool foreground,
                   uint32_t& random_state, std::vector<uint32_t>& row_start_states) {
    const DabFootprint footprint = FootprintOf(x, y, radius, *output);
    const float radius_squared = static_cast<float>(radius * radius);
    const float spread = static_cast<float>(static_cast<double>(radius_squared) * 0.438);
    const double full = IsDeep(*output) ? 32767.0 : 255.0;
    const double sign = foreground ? 1.0 : -1.0;
    // The jitter always pushes towards opacity: up for foreground dabs, down for background.
    constexpr float kJitterScale = static_cast<float>(0.02 / 2147483648.0);

    DabRecord dab;
    dab.centre_x = x;
    dab.centre_y = y;
    dab.span_start = footprint.span_start;
    dab.span_end = footprint.span_end;
    dab.amplitude = static_cast<float>(sign * pressure * full);
    dab.spread = spread;
    dab.ratio_step = static_cast<float>(std::exp(-2.0 / static_cast<double>(spread)));
    dab.jitter_scale = foreground ? kJitterScale : -kJitterScale;
    dab.random_state = random_state;
    dab.first_row = footprint.first_row;

    try {
        row_start_states.resize(static_cast<size_t>(footprint.Rows()));
    } catch (const std::bad_alloc&) {
        return kHostErrorOutOfMemory;
    }
    uint32_t state = random_state;
    for (uint32_t& row_start : row_start_states) {
        row_start = state;
        for (int64_t i = 0; i < footprint.Width(); ++i) state = NextRandomState(state);
    }
    dab.row_start_states = row_start_states.data();

    const HostError error = WithPixelType(*output, [&](auto pixel) {
        using P = decltype(pixel);
        return IterateRows<&DabRow<P>>(in_data, progress, nullptr, dab, output, RowsOf(footprint));
    });
    random_state = state;
    return error;
}

struct StrokeWalk {
    HostInData* in_data;
    const ProgressRecord* progress;
    World* output;
    World* input_layer;
    bool foreground;
    double radius;
    double pressure;
    uint32_t random_state;
    std::vector<uint32_t> row_start_states;
};

HostError StampStrokeAt(StrokeWalk& walk, int32_t x, int32_t y) {
    HostError error =
        StampDab(walk.in_data, *walk.progress, walk.output, x, y, walk.radius, walk.pressure,
                 walk.foreground, walk.random_state, walk.row_start_states);
    if (error == kHostErrorNone && walk.foreground) {
        error = RestoreDabColors(walk.in_data, *walk.progress, walk.input_layer, walk.output, x, y,
                                 walk.radius);
    }
    return error;
}

}  // namespace

HostError PaintCleanupStroke(HostInData* in_data, const ProgressRecord& progress, World* output,
                             World* input_layer, const PathQueryService* path_query,
                             const PathDataService* path_data, bool foreground, int32_t path_id,
                             double radius, double pressure, uint32_t random_state) {
    StrokeWalk walk{in_data, &progress, output,       input_layer, foreground,
                    radius,  pressure,  random_state, {}};
    return WalkPathPoints<&StampStrokeAt>(in_data, path_query, path_data, path_id, radius / 3.0,
                                          pressure > 0.0, walk);
}

HostError StampCleanupDab(HostInData* in_data, const ProgressRecord& progress, World* output,
                          int32_t x, int32_t y, double radius, double pressure, bool foreground,
                          uint32_t& random_state) {
    std::vector<uint32_t> row_start_states;
    return StampDab(in_data, progress, output, x, y, radius, pressure, foreground, random_state,
                    row_start_states);
}

HostError RestoreDabColors(HostInData* in_data, const ProgressRecord& progress, World* input_layer,
                           World* output, int32_t x, int32_t y, double radius) {
    const DabFootprint footprint = FootprintOf(x, y, radius, *input_layer);
    const ColorRestoreRecord restore{x, y, footprint.span_start, footprint.span_end};
    return WithPixelType(*output, [&](auto pixel) {
        using P = decltype(pixel);
        return IterateRows<&ColorRestoreRow<P>>(in_data, progress, input_layer, restore, output,
                                                RowsOf(footprint));
    });
}

}  // namespace halvex
