// The extracted image from smoothed estimates in one walk over the frame: the bytes of
// SmoothEstimate on both estimates and then ExtractAlpha, with the estimates only read.
//
// Why: smoothing an estimate in place writes it back to memory, only for the alpha to read it
// again, and nothing reads the smoothed estimates after the alpha. The alpha needs them only at
// uncertain pixels, and a smoothed pixel only needs the estimates within r of it. So each band
// of rows, a block of columns at a time, blurs both estimates along the row, where some uncertain
// pixel of the band lies within r rows in that column, into a ring of 2r + 1 rows of its own;
// blurs down the columns from the ring at the uncertain pixels; and writes its output rows while
// all of it is in the cache. A band blurs the r rows on either side of it along the row too,
// since no band waits for another: the rows along the row are blurred again where two bands
// meet, rather than handed over through memory.
#pragma once

#include <cstdint>

#include "common/host_calls.h"
#include "host/records.h"

namespace halvex {

// Writes all four channels of every output pixel, as ExtractAlpha would from the estimates
// after SmoothEstimate by radius: the kernel comes from the host's Gaussian-kernel service with
// the smoothing's request, in a host memory handle. free_cells, if not null, is memory of one
// 32-bit cell per pixel that nothing needs any more (the render's distance buffer, once the
// estimates are made): where the bands' rings, whole rows wide, all fit in those cells (at the
// radius of 3, in every frame of 1024 rows or more), they are kept there; else they are kept in
// the kernel's handle, a block of columns wide. All five worlds share one size and depth.
//
// No memory: ErrorOutOfMemory at once, nothing touched, the progress unmoved. A failed kernel
// request or pixel-address request is returned with nothing written; a failed iteration with
// the bands done so far written. Once the memory was had, the progress base grows by the
// smoothing's four increments (its two passes over each estimate), after the one host
// iteration, whose progress report comes at the stage's start; the alpha moves nothing. The
// handle is unlocked and disposed of on every path; returns the first error.
HostError SmoothAndExtractAlpha(HostInData* in_data, ProgressRecord& progress, World* source,
                                World* output, World* region_map, World* foreground_estimate,
                                World* background_estimate, double radius, uint32_t* free_cells);

}  // namespace halvex
