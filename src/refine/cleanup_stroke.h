// Cleanup strokes: soft circular dabs stamped along a path into the output matte. Foreground
// dabs raise the alpha and bring back the input layer's colours under the dab; background dabs
// lower the alpha and leave the colours alone.
#pragma once

#include <cstdint>

#include "common/host_calls.h"
#include "host/records.h"
#include "host/services.h"

namespace halvex {

// The random state every stroke starts from.
inline constexpr uint32_t kStrokeRandomSeed = 99;

// Paints one stroke along the path into output's alpha, dabs radius / 3 apart along every
// segment. radius is in pixels (at least 1), pressure 0 ... 1. The random state is the
// stroke's own copy, stepped from dab to dab. A missing path, a path without segments or a
// pressure of 0 paints nothing. The path is checked in on every return; returns the first
// error (an abort check's value included).
HostError PaintCleanupStroke(HostInData* in_data, const ProgressRecord& progress, World* output,
                             World* input_layer, const PathQueryService* path_query,
                             const PathDataService* path_data, bool foreground, int32_t path_id,
                             double radius, double pressure,
                             uint32_t random_state = kStrokeRandomSeed);

// Adds one dab centred on pixel (x, y) to output's alpha; random_state is stepped once per
// pixel of the footprint, rows top to bottom and each row left to right, whatever threads the
// host runs the rows on.
HostError StampCleanupDab(HostInData* in_data, const ProgressRecord& progress, World* output,
                          int32_t x, int32_t y, double radius, double pressure, bool foreground,
                          uint32_t& random_state);

// Copies red, green and blue from the input layer to the output over the dab's square
// footprint; alpha stays as the dab wrote it.
HostError RestoreDabColors(HostInData* in_data, const ProgressRecord& progress, World* input_layer,
                           World* output, int32_t x, int32_t y, double radius);

}  // namespace halvex
