// Both colour estimates of a render at once: the foreground's, seeded by the region map's red
// marks, and the background's, seeded by its green marks, pixel for pixel as two calls of
// EstimateRegionColors make them one after the other.
//
// Why: the sweeps are chains in which every pixel waits for the one before it, so threads can
// only follow each other down the rows. Two estimates that share no pixel give the threads two
// such chains to work on side by side (two threads run them whole, never waiting). Each
// estimate initialises a row and sweeps it forward in one go, while its pixels are still in
// the cache, then sweeps backward: two walks over memory where the passes one by one take
// three. The two distances of a pixel take 16 bits each, so that the one distance buffer holds
// both estimates' in planes of their own, and no cache line is shared between them.
#pragma once

#include <cstdint>

#include "common/host_calls.h"
#include "host/records.h"

namespace halvex {

// Whether every distance the sweeps can reach in a width × height image fits a 16-bit half
// cell, with 65535 left for "no seed reached yet". A sweep stores the length of the shortest
// route it knows from a seed: diagonal steps and straight ones, and one straight step against
// the sweep's direction at most, which across the image is never more than
// 10 × (longer side - 1) + 4 × (shorter side - 1) + 10. That holds up to 5K frames
// (5120 × 2880: 62716).
bool DistancesFitHalfCells(int32_t width, int32_t height);

// Fills foreground and background from source, as EstimateRegionColors<P> does with channels 1
// and 2 of region_map, in that order, and the same distance_buffer (width × height cells). The
// progress reports are as many as theirs, each with the next base and the same total; a report
// that answers non-zero stops at once and is returned, with both estimates partly written, as
// is a failure of the host's iteration. Images whose distances do not fit half cells are
// estimated by the two calls themselves. The buffer's contents afterwards are scratch.
template <class P>
HostError EstimateRegionColorPair(HostInData* in_data, ProgressRecord& progress, World* source,
                                  World* region_map, World* foreground, World* background,
                                  uint32_t* distance_buffer);

}  // namespace halvex
