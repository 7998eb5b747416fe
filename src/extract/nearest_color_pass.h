// One raster pass of the nearest-seed colour estimation: the initialisation, or one of the
// two chamfer sweeps that carry a winning seed's colour along with its distance, over the
// images of a NearestColorArea.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/host_calls.h"
#include "extract/nearest_color_area.h"
#include "host/records.h"

namespace halvex {

// Chamfer distances in tenths of a pixel. The step costs are in extract/nearest_color_relax.h:
// 10 straight, and the integer part of 10 × √2 diagonally, worked out where a sweep lays out
// its neighbours.
inline constexpr uint32_t kSeedDistance = 0;
// No seed reached yet: far enough below the 32-bit limit that adding a step cost never wraps.
inline constexpr uint32_t kUnreachedDistance = 0x3FFFFFEB;  // 1073741803

enum class NearestColorPassKind : int32_t {
    kInitialise = 0,     // estimate = source, distance = 0 on seeds and unreached elsewhere
    kForwardSweep = 1,   // top to bottom, left to right
    kBackwardSweep = 2,  // bottom to top, right to left
};

// Runs one pass over the area's rows x columns pixels, every row on the calling thread, from
// the first to the last. The source and the seed channel are read by the initialisation only.
// Before every row the host's progress report is called with the base and total; a non-zero
// answer stops the pass before that row and is returned, else the base grows by 1. Nothing
// else can fail.
template <class Channel>
HostError NearestColorPass(HostInData* in_data, ProgressRecord& progress,
                           const NearestColorArea<Channel>& area, NearestColorPassKind pass);

// The same pass, its rows spread over the host's threads: the host's iteration over a
// one-column rectangle of lane_world (any world; its pixels are neither read nor written)
// runs the lanes of a wavefront (passes/row_wavefronts.h). Pixels, distances, progress reports
// and their order, and the rows written before a refused report are those of NearestColorPass
// at any number of threads; the host's iteration adds one report of its own, with the same base
// and total, before the first row. The iteration itself may fail as well (the host's own
// error): its answer is then returned, with the pass partly done.
template <class Channel>
HostError NearestColorPassOnHostThreads(World* lane_world, HostInData* in_data,
                                        ProgressRecord& progress,
                                        const NearestColorArea<Channel>& area,
                                        NearestColorPassKind pass);

}  // namespace halvex
