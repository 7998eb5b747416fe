// Both passes of the blur at once, in bands of rows, for images high enough to give every
// thread several bands.
//
// Why: the two passes one after the other stream the whole image out to the scratch world and
// back again, four trips through memory for what is one read and one write of each pixel. A
// band instead blurs its rows along the row into a few rows of the scratch world that it keeps
// using, and down the columns from there back into the image, while both are still in the
// cache. Only the rows within r of a band's edges are needed by the band next to it, before
// that band overwrites them: those the first pass blurs along the row into their own rows of
// the scratch world, for every band, and the second pass blurs every band.
//
// The bytes are those of the two passes one after the other: every row is blurred along the row
// from the image as it was, and down the columns from exactly those rows.
#pragma once

#include <cstdint>

#include "common/host_calls.h"
#include "host/records.h"
#include "passes/kernel_pass.h"
#include "passes/row_bands.h"

namespace halvex {

// Bands of the image's rows for a kernel of radius r. A band keeps its ring of 2r + 1 rows in
// the scratch world's rows of its own that no other band reads: it needs at least 4r + 1 rows.
struct KernelBands : RowBands {
    int32_t radius = 0;

    // Whether row y lies within r of its band's top or bottom: blurred along the row by the
    // first pass, where the band next to it finds it.
    bool HandedOver(int32_t y) const {
        const int32_t band = BandOf(y);
        return y - Top(band) < radius || End(band) - y <= radius;
    }
};

// The bands for an image of `rows` rows and a kernel of radius r. False where the image has too
// few rows for enough bands to keep every thread of a large host busy: the two passes one
// after the other share their rows among any number of threads.
bool PlanKernelBands(int32_t rows, int32_t radius, KernelBands& bands);

// The blur of image through scratch (same size and depth) with the 2r + 1 weights of kernel,
// as RunSeparablePasses runs it with the kernel's reducer, horizontal pass first: two host
// iterations, the first writing only scratch, the second rewriting image; an error already
// pending skips both, a failed first skips the second; the base grows by one increment after
// each, run or skipped. Only the rows that are handed over hold the horizontal pass's result in
// scratch afterwards. Returns the first error.
template <KernelChannels C>
HostError BlurInBands(HostInData* in_data, ProgressRecord& progress, World* scratch, World* image,
                      const KernelBands& bands, const uint32_t* kernel, HostError pending);

}  // namespace halvex
