#include "refine/highlight_band.h"

#include <algorithm>

#include "common/pixel_traits.h"
#include "common/row_iteration.h"
#include "paths/path_segments.h"

namespace halvex {
namespace {

struct DiscRecord {
    int32_t centre_x = 0;
    int32_t centre_y = 0;
    int32_t span_start = 0;  // first column of the disc's square
    int32_t span_end = 0;    // column after the last
    int64_t squared_radius = 0;
};

// Marks the pixels of row y strictly inside the disc; the squared distance is carried along
// the row with integer additions.
template <class P>
HostError DiscRow(const DiscRecord& disc, int32_t, int32_t y, const P*, P* row) {
    const int64_t dy = int64_t{y} - disc.centre_y;
    int64_t dx = int64_t{disc.span_start} - disc.centre_x;
    int64_t distance_squared = dx * dx + dy * dy;
    const int64_t columns = int64_t{disc.span_end} - disc.span_start;
    for (int64_t i = 0; i < columns; ++i) {
        if (distance_squared < disc.squared_radius) {
            row[i].alpha = PixelTraits<P>::kFull;
            row[i].red = 0;
            row[i].green = 0;
        }
        distance_squared += 2 * dx + 1;
        ++dx;
    }
    return kHostErrorNone;
}

struct BandWalk {
    HostInData* in_data;
    const ProgressRecord* progress;
    World* region_map;
    int32_t radius;
};

HostError StampBandAt(const BandWalk& walk, int32_t x, int32_t y) {
    return StampHighlightDisc(walk.in_data, *walk.progress, walk.region_map, x, y, walk.radius);
}

// Bounds are held within [0, limit]: a disc beyond the map keeps an empty span, and no
// position wraps for a centre far off the layer.
int32_t HeldWithin(int64_t value, int32_t limit) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, limit));
}

}  // namespace

HostError PaintHighlightBand(HostInData* in_data, const ProgressRecord& progress, World* region_map,
                             const PathQueryService* path_query, const PathDataService* path_data,
                             int32_t path_id, int32_t radius) {
    const BandWalk walk{in_data, &progress, region_map, radius};
    return WalkPathPoints<&StampBandAt>(in_data, path_query, path_data, path_id,
                                        static_cast<double>(radius) / 3.0, true, walk);
}

HostError StampHighlightDisc(HostInData* in_data, const ProgressRecord& progress, World* region_map,
                             int32_t x, int32_t y, int32_t radius) {
    DiscRecord disc;
    disc.centre_x = x;
    disc.centre_y = y;
    disc.span_start = HeldWithin(int64_t{x} - radius, region_map->width);
    disc.span_end = HeldWithin(int64_t{x} + radius, region_map->width);
    disc.squared_radius = int64_t{radius} * radius;
    const int32_t first_row = HeldWithin(int64_t{y} - radius, region_map->height);
    const int32_t row_end = HeldWithin(int64_t{y} + radius, region_map->height);

    const RowStarts rows{disc.span_start, first_row, row_end};
    return WithPixelType(*region_map, [&](auto pixel) {
        using P = decltype(pixel);
        return IterateRows<&DiscRow<P>>(in_data, progress, nullptr, disc, region_map, rows);
    });
}

}  // namespace halvex
