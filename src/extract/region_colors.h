// Nearest-seed colour estimation for one region: every pixel of the estimate takes the colour
// of the seed pixel nearest to it by chamfer distance (10 per straight step, 14 per diagonal).
#pragma once

#include <cstdint>

#include "common/host_calls.h"
#include "host/records.h"

namespace halvex {

// Region-map channels that mark the seeds, in the channel order of a pixel.
inline constexpr int32_t kForegroundMarkChannel = 1;  // red
inline constexpr int32_t kBackgroundMarkChannel = 2;  // green

// Fills estimate from source, seeded by the pixels whose channel_index (0 alpha ... 3 blue)
// of region_map is not 0, using distance_buffer (estimate->width × height cells, contents
// irrelevant) as scratch. All worlds share the source's size and P's depth; the render picks
// P by the region map's depth.
//
// The sweeps leave the two outer rows and columns on each side alone: the outermost are
// neither read nor written, the second are read as neighbours only, so a seed there counts
// but is never overwritten. Pixels no seed reaches keep the source colour; images of 4 or
// fewer rows or columns come out as a copy of the source.
//
// The progress base grows by 1 per row of each pass (3H − 8 when H > 4, else H). A non-zero
// progress report stops at once and is returned, with the estimate partly written.
//
// The rows of each pass run on the host's threads, through its iteration over a column of the
// estimate world; the result does not depend on how many there are. When that iteration fails
// its error is returned, again with the estimate partly written.
template <class P>
HostError EstimateRegionColors(HostInData* in_data, ProgressRecord& progress, World* source,
                               World* region_map, int32_t channel_index, World* estimate,
                               uint32_t* distance_buffer);

}  // namespace halvex
