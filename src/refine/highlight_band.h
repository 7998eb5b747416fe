// The single-path highlight band: hard discs stamped along the one path into the region map,
// so that the pixels closer than the radius to the outline become the uncertain band.
#pragma once

#include <cstdint>

#include "common/host_calls.h"
#include "host/records.h"
#include "host/services.h"

namespace halvex {

// Stamps discs of the radius (pixels, at least 1) every radius / 3 along every segment of the
// path. A missing path or one without segments leaves the map unchanged. The path is checked
// in on every return; returns the first error (an abort check's value included).
HostError PaintHighlightBand(HostInData* in_data, const ProgressRecord& progress, World* region_map,
                             const PathQueryService* path_query, const PathDataService* path_data,
                             int32_t path_id, int32_t radius);

// Marks every pixel strictly closer than radius to pixel (x, y) uncertain: alpha full,
// red and green 0, blue untouched. Clipped to the map.
HostError StampHighlightDisc(HostInData* in_data, const ProgressRecord& progress, World* region_map,
                             int32_t x, int32_t y, int32_t radius);

}  // namespace halvex
