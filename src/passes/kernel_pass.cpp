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

// One block of a row of the horizontal pass: the weighted sums, then the means. source is the
// row's pixel in column 0, destination the result of the block's first column.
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
            WriteFoldedMeansOf<P, C>(runs, record.kernel, taps, weight_sum, destination,
                                     block_columns.size());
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
                         destination + (span.begin - columns.begin), span.size());
    };
    const ColumnSpan same = block.SameWindow(record.radius);
    for (int64_t x = columns.begin; x < same.begin; ++x) write({x, x + 1});
    write(same);
    for (int64_t x = same.end; x < columns.end; ++x) write({x, x + 1});
}

// Position y of each column: the rows y − r … y + r of the source that lie inside the image,
// record.stride bytes apart.
template <class P, KernelChannels C>
void BlurDownColumns(const FeatherRecord& record, int32_t y, const P* source, P* destination) {
    WriteMeansDownColumns<P, C>(
        record.kernel, record.radius, y, record.count,
        [&](int64_t row) { return StepBytes(source, (row - y) * record.stride); }, destination,
        record.columns);
}

}  // namespace

template <class P, KernelChannels C>
void BlurColumnsAlongRow(const FeatherRecord& record, int32_t y, const P* source,
                         ColumnSpan columns, P* destination) {
    std::array<uint32_t, kBlockColumns * kBlurredChannels<C>> sums;
    for (int64_t begin = columns.begin; begin < columns.end; begin += kBlockColumns) {
        const RowBlock<PassDirection::kHorizontal, P> block(source, y, record.count, record.stride,
                                                            BlockFrom(begin, columns.end));
        BlurBlock<P, C>(record, block, source, destination + (begin - columns.begin), sums.data());
    }
}

template <class P, PassDirection D, KernelChannels C>
HostError KernelRow(const FeatherRecord& record, int32_t, int32_t y, const P* source,
                    P* destination) {
    if (KernelIsIdentity<P>(record.radius, record.kernel)) {
        CopyBlurredChannels<P, C>(source, destination, record.columns);
    } else if constexpr (D == PassDirection::kHorizontal) {
        BlurColumnsAlongRow<P, C>(record, y, source, {0, record.columns}, destination);
    } else {
        BlurDownColumns<P, C>(record, y, source, destination);
    }
    return kHostErrorNone;
}

int32_t KernelRadius(HostInData* in_data, double radius) {
    return static_cast<int32_t>(in_data->utils->ceiling(radius));
}

bool TakeKernelMemory(HostInData* in_data, int32_t r, uint64_t extra_bytes, KernelMemory& memory) {
    // A negative r asks for a size no host gives, as a kernel alone always has.
    const uint64_t weight_bytes = static_cast<uint64_t>(2 * int64_t{r} + 1) * sizeof(uint32_t);
    uint64_t extra_offset = weight_bytes;
    if (extra_bytes > 0) {
        constexpr uint64_t kAlignment = 64;
        if (r < 0) return false;
        extra_offset = (weight_bytes + kAlignment - 1) / kAlignment * kAlignment;
        if (extra_bytes > std::numeric_limits<uint64_t>::max() - extra_offset) return false;
    }
    memory.handle = in_data->utils->new_handle(extra_offset + extra_bytes);
    if (memory.handle == nullptr) return false;
    memory.radius = r;
    auto* bytes = static_cast<unsigned char*>(in_data->utils->lock_handle(memory.handle));
    memory.weights = reinterpret_cast<uint32_t*>(bytes);
    memory.extra = bytes + extra_offset;
    return true;
}

HostError RequestKernel(HostInData* in_data, double radius, const KernelMemory& memory) {
    // The service hands back a diameter too; the passes rely on 2r + 1 alone.
    auto diameter = static_cast<int32_t>(2 * int64_t{memory.radius} + 1);
    return in_data->utils->gaussian_kernel(in_data->effect_ref, radius, kKernelFlags,
                                           kKernelMultiplier, &diameter, memory.weights);
}

HostError GiveBackKernelMemory(HostInData* in_data, const KernelMemory& memory, HostError pending) {
    const HostError unlock_error = in_data->utils->unlock_handle(memory.handle);
    const HostError dispose_error = in_data->utils->dispose_handle(memory.handle);
    if (pending != kHostErrorNone) return pending;
    return unlock_error != kHostErrorNone ? unlock_error : dispose_error;
}

template <KernelChannels C>
HostError SeparableKernelBlur(HostInData* in_data, ProgressRecord& progress, World* scratch,
                              World* image, double radius) {
    const int32_t r = KernelRadius(in_data, radius);
    KernelMemory kernel;
    if (!TakeKernelMemory(in_data, r, 0, kernel)) return kHostErrorOutOfMemory;
    HostError error = RequestKernel(in_data, radius, kernel);
    KernelBands bands;
    if (PlanKernelBands(image->height, r, bands)) {
        error = BlurInBands<C>(in_data, progress, scratch, image, bands, kernel.weights, error);
    } else {
        error = RunSeparablePasses(in_data, progress, scratch, image, PassDirection::kHorizontal,
                                   KernelSum<C>{r, kernel.weights}, error);
    }
    return GiveBackKernelMemory(in_data, kernel, error);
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

template void BlurColumnsAlongRow<Pixel8, KernelChannels::kAll>(const FeatherRecord&, int32_t,
                                                                const Pixel8*, ColumnSpan, Pixel8*);
template void BlurColumnsAlongRow<Pixel16, KernelChannels::kAll>(const FeatherRecord&, int32_t,
                                                                 const Pixel16*, ColumnSpan,
                                                                 Pixel16*);

}  // namespace halvex
