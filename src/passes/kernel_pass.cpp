#include "passes/kernel_pass.h"

#include <algorithm>
#include <array>
#include <limits>

#include "common/pixel_traits.h"
#include "passes/exact_divisor.h"
#include "passes/row_block.h"
#include "passes/separable_pass.h"
#include "passes/vector_clones.h"

namespace halvex {
namespace {

constexpr int32_t kKernelFlags = 3;
constexpr double kKernelMultiplier = 1.0;

// The blurred channels of a run of pixels, seen as one sequence: all four channels in memory
// order, or the alphas alone. Sums and means then run over plain sequences of values, which
// the compiler vectorises without regrouping channels.
template <KernelChannels C>
inline constexpr int64_t kBlurredChannels = C == KernelChannels::kAll ? 4 : 1;

template <class P, KernelChannels C>
typename PixelTraits<P>::Channel BlurredChannel(const P* pixels, int64_t k) {
    static_assert(sizeof(P) == 4 * sizeof(typename PixelTraits<P>::Channel), "no padding");
    if constexpr (C == KernelChannels::kAll) {
        return reinterpret_cast<const typename PixelTraits<P>::Channel*>(pixels)[k];
    } else {
        return pixels[k].alpha;
    }
}

template <class P, KernelChannels C>
typename PixelTraits<P>::Channel& BlurredChannel(P* pixels, int64_t k) {
    if constexpr (C == KernelChannels::kAll) {
        return reinterpret_cast<typename PixelTraits<P>::Channel*>(pixels)[k];
    } else {
        return pixels[k].alpha;
    }
}

// Up to this many taps whose runs cover the same columns are added in one sweep over the
// block, so that the sums are loaded and stored once per group rather than once per tap.
constexpr int kTapsPerSweep = 4;

// sums[k] += Σ weights[g] × runs[g]'s channel k, over the first n pixels' blurred channels.
template <class P, KernelChannels C, int G>
HALVEX_VECTOR_CLONES void AddWeightedTaps(uint32_t* sums, const P* const* runs,
                                          const uint32_t* weights, int64_t n) {
    for (int64_t k = 0; k < n * kBlurredChannels<C>; ++k) {
        uint32_t sum = 0;
        for (int g = 0; g < G; ++g) sum += BlurredChannel<P, C>(runs[g], k) * weights[g];
        sums[k] += sum;
    }
}

template <class P, KernelChannels C>
void AddWeightedGroup(uint32_t* sums, const P* const* runs, const uint32_t* weights, int taps,
                      int64_t n) {
    // The group's size is a template argument, so that the loop over its taps unrolls.
    if (taps == 1) return AddWeightedTaps<P, C, 1>(sums, runs, weights, n);
    if (taps == 2) return AddWeightedTaps<P, C, 2>(sums, runs, weights, n);
    if (taps == 3) return AddWeightedTaps<P, C, 3>(sums, runs, weights, n);
    AddWeightedTaps<P, C, kTapsPerSweep>(sums, runs, weights, n);
}

// The truncated means of n pixels whose windows share one weight sum.
template <class P, KernelChannels C>
HALVEX_VECTOR_CLONES void WriteMeans(const uint32_t* sums, uint32_t weight_sum, const P* sources,
                                     P* destinations, int64_t n) {
    using Channel = typename PixelTraits<P>::Channel;
    // Only a kernel whose weights vanish over the whole clipped window gets here with 0; the
    // pixels then keep their own values rather than dividing by nothing.
    if (weight_sum == 0) {
        for (int64_t k = 0; k < n * kBlurredChannels<C>; ++k) {
            BlurredChannel<P, C>(destinations, k) = BlurredChannel<P, C>(sources, k);
        }
        return;
    }
    const ExactDivisor divisor(weight_sum);
    for (int64_t k = 0; k < n * kBlurredChannels<C>; ++k) {
        BlurredChannel<P, C>(destinations, k) = static_cast<Channel>(divisor.Quotient(sums[k]));
    }
}

// The sum of the weights whose pixels lie inside the line, for the pixel at position p.
uint32_t WindowWeightSum(const FeatherRecord& record, int64_t p) {
    const int64_t r = record.radius;
    const int64_t first = std::max<int64_t>(0, r - p);
    const int64_t last = std::min<int64_t>(2 * r, r + int64_t{record.count} - 1 - p);
    uint32_t sum = 0;
    for (int64_t tap = first; tap <= last; ++tap) sum += record.kernel[tap];
    return sum;
}

// With r = 0 every window is the pixel itself with the one weight w, and a·w / w = a as long
// as a·w fits 32 bits (a weight of 0 keeps a as well): the pass copies the blurred channels.
template <class P>
bool KernelIsIdentity(const FeatherRecord& record) {
    constexpr uint32_t kLargestChannel =
        std::numeric_limits<typename PixelTraits<P>::Channel>::max();
    return record.radius == 0 &&
           record.kernel[0] <= std::numeric_limits<uint32_t>::max() / kLargestChannel;
}

template <class P, KernelChannels C>
void CopyRow(const FeatherRecord& record, const P* source, P* destination) {
    for (int64_t k = 0; k < record.columns * kBlurredChannels<C>; ++k) {
        BlurredChannel<P, C>(destination, k) = BlurredChannel<P, C>(source, k);
    }
}

// The block's sums start at 0 and get every tap's weighted run. Consecutive taps whose runs
// cover the same columns (all of them, but near the ends of a horizontal pass) are added in
// groups of up to kTapsPerSweep.
template <class P, PassDirection D, KernelChannels C>
void AddWeightedRuns(const FeatherRecord& record, const RowBlock<D, P>& block, uint32_t* sums) {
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

// One block of a row: the weighted sums, then the means.
template <class P, PassDirection D, KernelChannels C>
void BlurBlock(const FeatherRecord& record, const RowBlock<D, P>& block, const P* source,
               P* destination, uint32_t* sums) {
    AddWeightedRuns<P, D, C>(record, block, sums);
    // Columns whose windows are clipped alike share their weight sum and its divisor: every
    // column of a vertical pass, the columns away from the ends of a horizontal one.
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

}  // namespace

template <class P, PassDirection D, KernelChannels C>
HostError KernelRow(const FeatherRecord& record, int32_t, int32_t y, const P* source,
                    P* destination) {
    if (KernelIsIdentity<P>(record)) {
        CopyRow<P, C>(record, source, destination);
        return kHostErrorNone;
    }
    std::array<uint32_t, kBlockColumns * kBlurredChannels<C>> sums;
    for (int64_t begin = 0; begin < record.columns; begin += kBlockColumns) {
        const RowBlock<D, P> block(source, y, record.count, record.stride,
                                   BlockFrom(begin, record.columns));
        BlurBlock<P, D, C>(record, block, source, destination, sums.data());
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
    error = RunSeparablePasses(in_data, progress, scratch, image, PassDirection::kHorizontal,
                               KernelSum<C>{r, kernel}, error);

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
