#include "refine/threshold_matte.h"

#include <cmath>
#include <new>
#include <vector>

#include "common/pixel_traits.h"
#include "common/row_iteration.h"

namespace halvex {
namespace {

template <class P>
using AlphaTable = std::vector<typename PixelTraits<P>::Channel>;

// The new alpha of an alpha below the full value.
template <class P>
typename PixelTraits<P>::Channel ThresholdedAlpha(int32_t a, int32_t level, double steepness) {
    const auto d = static_cast<double>(a - level);
    const double e = std::exp(-d * steepness);
    return static_cast<typename PixelTraits<P>::Channel>(static_cast<int32_t>(a / (e + 1.0) + 0.5));
}

// The result depends on the alpha alone, so each alpha's exponential is worked out once per
// call rather than once per pixel: one entry for every alpha below the full value.
template <class P>
HostError FillAlphaTable(int32_t level, double steepness, AlphaTable<P>& table) {
    try {
        table.resize(PixelTraits<P>::kFull);
    } catch (const std::bad_alloc&) {
        return kHostErrorOutOfMemory;
    }
    for (int32_t a = 0; a < PixelTraits<P>::kFull; ++a) {
        table[static_cast<size_t>(a)] = ThresholdedAlpha<P>(a, level, steepness);
    }
    return kHostErrorNone;
}

// Handed to the row function, which the host calls once per row.
template <class P>
struct ThresholdRowRecord {
    int32_t columns = 0;                                            // pixels of each row to rewrite
    const typename PixelTraits<P>::Channel* thresholded = nullptr;  // by alpha, below full
};

template <class P>
HostError ThresholdRow(const ThresholdRowRecord<P>& record, int32_t, int32_t, const P*, P* row) {
    for (int32_t x = 0; x < record.columns; ++x) {
        // Opaque pixels stay as they are; at 16 bits that includes the host's 32768.
        if (row[x].alpha < PixelTraits<P>::kFull) row[x].alpha = record.thresholded[row[x].alpha];
    }
    return kHostErrorNone;
}

}  // namespace

HostError ThresholdMatte(HostInData* in_data, ProgressRecord& progress, World* output,
                         int32_t level, double steepness) {
    return WithPixelType(*output, [&](auto pixel) -> HostError {
        using P = decltype(pixel);
        if (level < 1 || level > PixelTraits<P>::kFull) return kHostErrorNone;
        AlphaTable<P> table;
        HostError error = FillAlphaTable<P>(level, steepness, table);
        if (error == kHostErrorNone) {
            const ThresholdRowRecord<P> record{output->width, table.data()};
            error = IterateRows<&ThresholdRow<P>>(in_data, progress, nullptr, record, output);
        }
        progress.base += progress.increment;
        return error;
    });
}

}  // namespace halvex
