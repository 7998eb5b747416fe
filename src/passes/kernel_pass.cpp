#include "passes/kernel_pass.h"

#include <algorithm>
#include <array>
#include <limits>

#include "common/pixel_traits.h"
#include "passes/kernel_bands.h"
#include "passes/kernel_means.h"
#include "passes/row_block.h"
#include "passes/separable_pass.h"

namespace halvex {
namespace {

using namespace kernel_means;

constexpr int32_t kKernelFlags = 3;
constexpr double kKernelMultiplier = 1.0;

// The sum of the weights whose pixels lie inside the line, for the pixel at position p.
uint32_t WindowWeightSum(const FeatherRecord& record, int64_t p) {
    const int64_t r = record.radius;
    const int64_t first = std::max<int64_t>(0, r - p);
    const int64_t last = std::min<int64_t>(2 * r, r + int64_t{record.count} - 1 - p);
    uint32_t sum = 0;
    for (int64_t tap = first; tap <= last; ++tap) sum += record.kernel[tap];
    return sum;
}

// The block's sums start at 0 and get every tap's weighted run. Consecutive taps whose runs
// cover the same columns (all of them, but near the ends of the row) are added in groups of up
// to kTapsPerSweep.
template <class P, KernelChannels C>
void AddWeightedRuns(const FeatherRecord& record,
                     const RowBlock<PassDirection::kHorizontal, P>& block, uint32_t* sums) {
    const ColumnSpan& columns = block.columns();
    std::fill_n(sums, columns.size() * kBlurredChannels<C>, 0u);
    const P* runs[kTapsPerSweep];
    uint32_t weights[kTapsPerSweep];
    int taps = 0;
    ColumnSpan group;
    const auto add_group = [&] {
        if (taps == 0) return;
        AddWeightedGroup<P, C>(sums + (group.begin - columns.begin) * kBlurredChannels<C>, runs,
                               weights, taps, group.size());
        taps = 0;
    };
    const OffsetRange offsets = block.Offsets(record.radius);
    for (int64_t offset = offsets.first; offset <= offsets.last; ++offset) {
        const NeighbourRun<P> run = block.Neighbours(offset);
        const bool joins = run.columns.begin == group.begin && run.columns.end == group.end;
        if (taps == kTapsPerSweep || !joins) add_group();
        group = run.columns;
        runs[taps] = run.first;
        weights[taps] = record.kernel[offset + record.radius];
        ++taps;
    }
    add_group();
}

// One block of a row of the horizontal pass: the weighted sums, then the means.
template <class P, KernelChannels C>
void BlurBlock(const FeatherRecord& record, const RowBlock<PassDirection::kHorizontal, P>& block,
               const P* source, P* destination, uint32_t* sums) {
    const ColumnSpan& block_columns = block.columns();
    // A block away from the ends of the row, where every window is whole, is summed and
    // divided in one sweep where the weights allow it.
    if (const ColumnSpan same = block.SameWindow(record.radius);
        same.begin == block_columns.begin && same.end == block_columns.end) {
        const int64_t taps = 2 * int64_t{record.radius} + 1;
        const uint32_t weight_sum = WindowWeightSum(record, block_columns.begin);
        if (FoldsWeights(record.kernel, taps, weight_sum)) {
            const P* runs[kMostFoldedTaps];
            for (int64_t tap = 0; tap < taps; ++tap) {
                runs[tap] = source + block_columns.begin + (tap - record.radius);
            }
            WriteFoldedMeansOf<P, C>(runs, record.kernel, taps, weight_sum,
                                     destination + block_columns.begin, block_columns.size());
            return;
        }
    }
    AddWeightedRuns<P, C>(record, block, sums);
    // Columns whose windows are clipped alike share their weight sum and its divisor: the
    // columns away from the ends of the row.
    const ColumnSpan& columns = block.columns();
    const auto write = [&](ColumnSpan span) {
        if (span.size() == 0) return;
        WriteMeans<P, C>(sums + (span.begin - columns.begin) * kBlurredChannels<C>,
                         WindowWeightSum(record, block.Position(span.begin)), source + span.begin,
                         destination + span.begin, span.size());
    };
    const ColumnSpan same = block.SameWindow(record.radius);
    for (int64_t x = columns.begin; x < same.begin; ++x) write({x, x + 1});
    write(same);
    for (int64_t x = same.end; x < columns.end; ++x) write({x, x + 1});
}

template <class P, KernelChannels C>
void BlurAlongRow(const FeatherRecord& record, int32_t y, const P* source, P* destination) {
    std::array<uint32_t, kBlockColumns * kBlurredChannels<C>> sums;
    for (int64_t begin = 0; begin < record.columns; begin += kBlockColumns) {
        const RowBlock<PassDirection::kHorizontal, P> block(source, y, record.count, record.stride,
                                                            BlockFrom(begin, record.columns));
        BlurBlock<P, C>(record, block, source, destination, sums.data());
    }
}

// Position y of each column: the rows y − r … y + r of the source that lie inside the image,
// record.stride bytes apart.
template <class P, KernelChannels C>
void BlurDownColumns(const FeatherRecord& record, int32_t y, const P* source, P* destination) {
    const int64_t r = record.radius;
    const int64_t first = std::max<int64_t>(-r, -int64_t{y});
    const int64_t last = std::min<int64_t>(r, int64_t{record.count} - 1 - y);
    WriteMeansOfRows<P, C>(
        record.kernel + (first + r), last - first + 1,
        [&](int64_t tap) { return StepBytes(source, (first + tap) * record.stride); }, source,
        destination, record.columns);
}

}  // namespace

template <class P, PassDirection D, KernelChannels C>
HostError KernelRow(const FeatherRecord& record, int32_t, int32_t y, const P* source,
                    P* destination) {
    if (KernelIsIdentity<P>(record.radius, record.kernel)) {
        CopyBlurredChannels<P, C>(source, destination, record.columns);
    } else if constexpr (D == PassDirection::kHorizontal) {
        BlurAlongRow<P, C>(record, y, source, destination);
    } else {
        BlurDownColumns<P, C>(record, y, source, destination);
    }
    return kHostErrorNone;
}

template <KernelChannels C>
HostError SeparableKernelBlur(HostInData* in_data, ProgressRecord& progress, World* scratch,
                              World* image, double radius) {
    const HostUtilityCallbacks& utils = *in_data->utils;
    const auto r = static_cast<int32_t>(utils.ceiling(radius));
    const int64_t weight_count = 2 * int64_t{r} + 1;
    HostMemHandle handle = utils.new_handle(static_cast<uint64_t>(weight_count) * sizeof(uint32_t));
    if (handle == nullptr) return kHostErrorOutOfMemory;
    auto* kernel = static_cast<uint32_t*>(utils.lock_handle(handle));

    // The service hands back a diameter too; the passes rely on 2r + 1 alone.
    int32_t diameter = static_cast<int32_t>(weight_count);
    HostError error = utils.gaussian_kernel(in_data->effect_ref, radius, kKernelFlags,
                                            kKernelMultiplier, &diameter, kernel);
    KernelBands bands;
    if (PlanKernelBands(image->height, r, bands)) {
        error = BlurInBands<C>(in_data, progress, scratch, image, bands, kernel, error);
    } else {
        error = RunSeparablePasses(in_data, progress, scratch, image, PassDirection::kHorizontal,
                                   KernelSum<C>{r, kernel}, error);
    }

    const HostError unlock_error = utils.unlock_handle(handle);
    const HostError dispose_error = utils.dispose_handle(handle);
    if (error == kHostErrorNone) error = unlock_error;
    if (error == kHostErrorNone) error = dispose_error;
    return error;
}

template HostError SeparableKernelBlur<KernelChannels::kAll>(HostInData*, ProgressRecord&, World*,
                                                             World*, double);
template HostError SeparableKernelBlur<KernelChannels::kAlpha>(HostInData*, ProgressRecord&, World*,
                                                               World*, double);

#define HALVEX_KERNEL_ROW(P, D, C)                                        \
    template HostError KernelRow<P, PassDirection::D, KernelChannels::C>( \
        const FeatherRecord&, int32_t, int32_t, const P*, P*);
HALVEX_KERNEL_ROW(Pixel8, kHorizontal, kAll)
HALVEX_KERNEL_ROW(Pixel8, kVertical, kAll)
HALVEX_KERNEL_ROW(Pixel8, kHorizontal, kAlpha)
HALVEX_KERNEL_ROW(Pixel8, kVertical, kAlpha)
HALVEX_KERNEL_ROW(Pixel16, kHorizontal, kAll)
HALVEX_KERNEL_ROW(Pixel16, kVertical, kAll)
HALVEX_KERNEL_ROW(Pixel16, kHorizontal, kAlpha)
HALVEX_KERNEL_ROW(Pixel16, kVertical, kAlpha)
#undef HALVEX_KERNEL_ROW

}  // namespace halvex
