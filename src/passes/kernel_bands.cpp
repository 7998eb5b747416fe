#include "passes/kernel_bands.h"

#include <algorithm>

#include "common/pixel_traits.h"
#include "common/row_iteration.h"
#include "host/world_access.h"
#include "passes/kernel_means.h"

namespace halvex {
namespace {

using namespace kernel_means;

// Rows of a band at most: its rows in flight (the ring, and what it reads and writes around
// it) stay within a core's second-level cache at 4K, and the rows handed over, 2r of every
// band, stay a small share of all.
constexpr int32_t kMostBandRows = 32;
// Bands at the least: enough for every thread of a large host to take a few.
constexpr int32_t kLeastBands = 32;

struct BandRecord {
    FeatherRecord along_rows;  // the horizontal pass's record
    KernelBands bands;
    World image;
    World scratch;
};

// The first pass: the rows handed over, blurred along the row into their own rows of scratch.
template <class P, KernelChannels C>
HostError HandOverRow(const BandRecord& record, int32_t, int32_t y, const P* source,
                      P* destination) {
    if (record.bands.HandedOver(y)) {
        KernelRow<P, PassDirection::kHorizontal, C>(record.along_rows, 0, y, source, destination);
    }
    return kHostErrorNone;
}

// The second pass, one band per call: each of its rows blurred along the row into the band's
// ring as soon as a row below the ring's last needs it, and each row blurred down the columns
// from the ring and the rows handed over, back into the image.
template <class P, KernelChannels C>
HostError BlurBand(const BandRecord& record, int32_t, int32_t band, const P*, P*) {
    const FeatherRecord& along_rows = record.along_rows;
    const int32_t r = along_rows.radius;
    // The whole blur leaves the image as it is.
    if (KernelIsIdentity<P>(r, along_rows.kernel)) return kHostErrorNone;

    const KernelBands& bands = record.bands;
    const int32_t top = bands.Top(band);
    const int32_t end = bands.End(band);
    const int32_t own_first = top + r;  // rows blurred here: own_first … own_end − 1
    const int32_t own_end = end - r;
    const int32_t ring = 2 * r + 1;
    const auto blurred_row = [&](int64_t row) -> P* {
        if (row < own_first || row >= own_end) return PixelRow<P>(record.scratch, row);
        return PixelRow<P>(record.scratch, own_first + (row - own_first) % ring);
    };

    int32_t next_own = own_first;
    for (int32_t y = top; y < end; ++y) {
        // A row is blurred along the row before the image row is rewritten: y + r is read by
        // this row first, and rewritten only r rows later.
        for (const int32_t needed = std::min(y + r, own_end - 1); next_own <= needed; ++next_own) {
            KernelRow<P, PassDirection::kHorizontal, C>(along_rows, 0, next_own,
                                                        PixelRow<P>(record.image, next_own),
                                                        blurred_row(next_own));
        }
        WriteMeansDownColumns<P, C>(along_rows.kernel, r, y, bands.rows, blurred_row,
                                    PixelRow<P>(record.image, y), along_rows.columns);
    }
    return kHostErrorNone;
}

}  // namespace

bool PlanKernelBands(int32_t rows, int32_t radius, KernelBands& bands) {
    const int64_t least_band_rows = 4 * int64_t{radius} + 1;
    const int64_t band_rows =
        std::max<int64_t>(least_band_rows, std::min(kMostBandRows, rows / kLeastBands));
    if (radius < 0 || rows / band_rows < kLeastBands) return false;
    bands.rows = rows;
    bands.radius = radius;
    bands.band_rows = static_cast<int32_t>(band_rows);
    bands.count = static_cast<int32_t>(rows / band_rows);
    return true;
}

template <KernelChannels C>
HostError BlurInBands(HostInData* in_data, ProgressRecord& progress, World* scratch, World* image,
                      const KernelBands& bands, const uint32_t* kernel, HostError pending) {
    const BandRecord record{
        {bands.radius, image->width, static_cast<std::ptrdiff_t>(image->row_bytes), kernel,
         RowLength(image, *scratch)},
        bands,
        *image,
        *scratch};
    HostError error = pending;
    if (error == kHostErrorNone) {
        error = WithPixelType(*scratch, [&](auto pixel) {
            using P = decltype(pixel);
            return IterateRows<&HandOverRow<P, C>>(in_data, progress, image, record, scratch);
        });
    }
    progress.base += progress.increment;
    if (error == kHostErrorNone) {
        error = WithPixelType(*image, [&](auto pixel) {
            using P = decltype(pixel);
            return IterateRows<&BlurBand<P, C>>(in_data, progress, nullptr, record, image,
                                                RowStarts{0, 0, bands.count});
        });
    }
    progress.base += progress.increment;
    return error;
}

template HostError BlurInBands<KernelChannels::kAll>(HostInData*, ProgressRecord&, World*, World*,
                                                     const KernelBands&, const uint32_t*,
                                                     HostError);
template HostError BlurInBands<KernelChannels::kAlpha>(HostInData*, ProgressRecord&, World*, World*,
                                                       const KernelBands&, const uint32_t*,
                                                       HostError);

}  // namespace halvex
