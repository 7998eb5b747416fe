#include "refine/kernel_pass.h"

#include <algorithm>
#include <array>
#include <limits>

#include "common/pixel_traits.h"
#include "refine/exact_divisor.h"
#include "refine/row_block.h"
#include "refine/vector_clones.h"

namespace halvex {
namespace {

constexpr int32_t kKernelFlags = 3;
constexpr double kKernelMultiplier = 1.0;

// One pixel's weighted sums of the blurred channels. No initialisers: a row's block of them
// is cleared before each block, not once more when the row starts.
template <KernelChannels C>
struct WeightedSums;

template <>
struct WeightedSums<KernelChannels::kAll> {
    uint32_t alpha, red, green, blue;
};

template <>
struct WeightedSums<KernelChannels::kAlpha> {
    uint32_t alpha;
};

// sums[i] += weight × pixels[i] for n pixels: one kernel tap over a run of the block.
template <class P, KernelChannels C>
HALVEX_VECTOR_CLONES void AddWeighted(WeightedSums<C>* sums, const P* pixels, int64_t n,
                                      uint32_t weight) {
    for (int64_t i = 0; i < n; ++i) {
        sums[i].alpha += pixels[i].alpha * weight;
        if constexpr (C == KernelChannels::kAll) {
            sums[i].red += pixels[i].red * weight;
            sums[i].green += pixels[i].green * weight;
            sums[i].blue += pixels[i].blue * weight;
        }
    }
}

template <class P, KernelChannels C>
void CopyBlurredChannels(const P& source, P& destination) {
    destination.alpha = source.alpha;
    if constexpr (C == KernelChannels::kAll) {
        destination.red = source.red;
        destination.green = source.green;
        destination.blue = source.blue;
    }
}

// The truncated means of n pixels whose windows share one weight sum.
template <class P, KernelChannels C>
HALVEX_VECTOR_CLONES void WriteMeans(const WeightedSums<C>* sums, uint32_t weight_sum,
                                     const P* sources, P* destinations, int64_t n) {
    using Channel = typename PixelTraits<P>::Channel;
    // Only a kernel whose weights vanish over the whole clipped window gets here with 0; the
    // pixels then keep their own values rather than dividing by nothing.
    if (weight_sum == 0) {
        for (int64_t i = 0; i < n; ++i) CopyBlurredChannels<P, C>(sources[i], destinations[i]);
        return;
    }
    const ExactDivisor divisor(weight_sum);
    for (int64_t i = 0; i < n; ++i) {
        destinations[i].alpha = static_cast<Channel>(divisor.Quotient(sums[i].alpha));
        if constexpr (C == KernelChannels::kAll) {
            destinations[i].red = static_cast<Channel>(divisor.Quotient(sums[i].red));
            destinations[i].green = static_cast<Channel>(divisor.Quotient(sums[i].green));
            destinations[i].blue = static_cast<Channel>(divisor.Quotient(sums[i].blue));
        }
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
HostError CopyRow(void* feather_record, int32_t, int32_t, P* source, P* destination) {
    const auto& record = *static_cast<const FeatherRecord*>(feather_record);
    for (int32_t x = 0; x < record.columns; ++x) {
        CopyBlurredChannels<P, C>(source[x], destination[x]);
    }
    return kHostErrorNone;
}

// One block of a row: every tap's weighted run added up, then the means.
template <class P, PassDirection D, KernelChannels C>
void BlurBlock(const FeatherRecord& record, const RowBlock<D, P>& block, const P* source,
               P* destination, WeightedSums<C>* sums) {
    const int64_t r = record.radius;
    const ColumnSpan& columns = block.columns();
    std::fill_n(sums, columns.size(), WeightedSums<C>{});
    const OffsetRange offsets = block.Offsets(r);
    for (int64_t offset = offsets.first; offset <= offsets.last; ++offset) {
        const NeighbourRun<P> run = block.Neighbours(offset);
        AddWeighted<P, C>(sums + (run.columns.begin - columns.begin), run.first, run.columns.size(),
                          record.kernel[offset + r]);
    }
    // Columns whose windows are clipped alike share their weight sum and its divisor: every
    // column of a vertical pass, the columns away from the ends of a horizontal one.
    const auto write = [&](ColumnSpan span) {
        if (span.size() == 0) return;
        WriteMeans<P, C>(sums + (span.begin - columns.begin),
                         WindowWeightSum(record, block.Position(span.begin)), source + span.begin,
                         destination + span.begin, span.size());
    };
    const ColumnSpan same = block.SameWindow(r);
    for (int64_t x = columns.begin; x < same.begin; ++x) write({x, x + 1});
    write(same);
    for (int64_t x = same.end; x < columns.end; ++x) write({x, x + 1});
}

// One pass, at the depth of its destination world; the host calls the row function once per
// row, given a rectangle one column wide.
template <PassDirection D, KernelChannels C>
HostError RunPass(HostInData* in_data, const ProgressRecord& progress, World* source,
                  World* destination, FeatherRecord& record) {
    record.columns = std::min(source->width, destination->width);
    const HostRect row_starts{0, 0, 1, destination->height};
    return WithPixelType(*destination, [&](auto pixel) {
        using P = decltype(pixel);
        const PixelFunc<P> row = KernelIsIdentity<P>(record) ? CopyRow<P, C> : KernelRow<P, D, C>;
        return Iterate<P>(in_data, progress, source, &row_starts, &record, row, destination);
    });
}

}  // namespace

template <class P, PassDirection D, KernelChannels C>
HostError KernelRow(void* feather_record, int32_t, int32_t y, P* source, P* destination) {
    const auto& record = *static_cast<const FeatherRecord*>(feather_record);
    std::array<WeightedSums<C>, kBlockColumns> sums;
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
    if (error == kHostErrorNone) {
        FeatherRecord horizontal{r, image->width, static_cast<std::ptrdiff_t>(image->row_bytes),
                                 kernel};
        error =
            RunPass<PassDirection::kHorizontal, C>(in_data, progress, image, scratch, horizontal);
    }
    progress.base += progress.increment;
    if (error == kHostErrorNone) {
        FeatherRecord vertical{r, image->height, static_cast<std::ptrdiff_t>(scratch->row_bytes),
                               kernel};
        error = RunPass<PassDirection::kVertical, C>(in_data, progress, scratch, image, vertical);
    }
    progress.base += progress.increment;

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

#define HALVEX_KERNEL_ROW(P, D, C)                                                                \
    template HostError KernelRow<P, PassDirection::D, KernelChannels::C>(void*, int32_t, int32_t, \
                                                                         P*, P*);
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
