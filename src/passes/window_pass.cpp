#include "passes/window_pass.h"

#include <algorithm>
#include <array>

#include "common/pixel_traits.h"
#include "passes/row_block.h"
#include "passes/vector_clones.h"

namespace halvex {
namespace {

template <class P, Extreme E>
struct ExtremeOf {
    using Channel = typename PixelTraits<P>::Channel;
    // The minimum starts from the value the effect writes as opaque, not from 32768.
    static constexpr Channel kStart = E == Extreme::kMaximum ? 0 : PixelTraits<P>::kFull;

    static Channel Of(Channel a, Channel b) {
        return E == Extreme::kMaximum ? std::max(a, b) : std::min(a, b);
    }
};

// extremes[i] = the extreme of itself and pixels[i]'s alpha for n pixels: one offset of the
// window over a run of the block.
template <class P, Extreme E>
HALVEX_VECTOR_CLONES void TakeExtreme(typename PixelTraits<P>::Channel* extremes, const P* pixels,
                                      int64_t n) {
    for (int64_t i = 0; i < n; ++i) extremes[i] = ExtremeOf<P, E>::Of(extremes[i], pixels[i].alpha);
}

// (1 − f)·m + f·m′ + 0.5 in double precision, truncated, for n pixels: the window's extreme m
// moved towards the wider window's m′ by the fraction f.
template <class P>
HALVEX_VECTOR_CLONES void WriteBlend(const typename PixelTraits<P>::Channel* extremes,
                                     const typename PixelTraits<P>::Channel* wider, double f,
                                     P* destinations, int64_t n) {
    using Channel = typename PixelTraits<P>::Channel;
    for (int64_t i = 0; i < n; ++i) {
        destinations[i].alpha = static_cast<Channel>(
            static_cast<int32_t>((1.0 - f) * extremes[i] + f * wider[i] + 0.5));
    }
}

template <class P>
void WriteExtremes(const typename PixelTraits<P>::Channel* extremes, P* destinations, int64_t n) {
    for (int64_t i = 0; i < n; ++i) destinations[i].alpha = extremes[i];
}

// One block of a row: the extreme over the window, moved towards the wider window's by the
// fraction when there is one.
template <class P, PassDirection D, Extreme E>
void ThinBlock(const WindowRecord& record, const RowBlock<D, P>& block, P* destination,
               typename PixelTraits<P>::Channel* extremes,
               typename PixelTraits<P>::Channel* wider) {
    using Channel = typename PixelTraits<P>::Channel;
    const int64_t k = record.radius;
    const ColumnSpan& columns = block.columns();
    const auto take = [&](Channel* into, const NeighbourRun<P>& run) {
        TakeExtreme<P, E>(into + (run.columns.begin - columns.begin), run.first,
                          run.columns.size());
    };
    std::fill_n(extremes, columns.size(), ExtremeOf<P, E>::kStart);
    const OffsetRange offsets = block.Offsets(k);
    for (int64_t offset = offsets.first; offset <= offsets.last; ++offset) {
        take(extremes, block.Neighbours(offset));
    }
    if (!(record.fraction > 0.0)) {
        WriteExtremes<P>(extremes, destination + columns.begin, columns.size());
        return;
    }
    // The one-pixel-wider window adds only the neighbours that lie inside the image.
    std::copy_n(extremes, columns.size(), wider);
    for (const int64_t offset : {-k - 1, k + 1}) {
        const NeighbourRun<P> run = block.Neighbours(offset);
        if (run.columns.size() > 0) take(wider, run);
    }
    WriteBlend<P>(extremes, wider, record.fraction, destination + columns.begin, columns.size());
}

}  // namespace

template <class P, PassDirection D, Extreme E>
HostError WindowRow(const WindowRecord& record, int32_t, int32_t y, const P* source,
                    P* destination) {
    using Channel = typename PixelTraits<P>::Channel;
    std::array<Channel, kBlockColumns> extremes;
    std::array<Channel, kBlockColumns> wider;
    for (int64_t begin = 0; begin < record.columns; begin += kBlockColumns) {
        const RowBlock<D, P> block(source, y, record.count, record.stride,
                                   BlockFrom(begin, record.columns));
        ThinBlock<P, D, E>(record, block, destination, extremes.data(), wider.data());
    }
    return kHostErrorNone;
}

#define HALVEX_WINDOW_ROW(P, D, E)                                                              \
    template HostError WindowRow<P, PassDirection::D, Extreme::E>(const WindowRecord&, int32_t, \
                                                                  int32_t, const P*, P*);
HALVEX_WINDOW_ROW(Pixel8, kHorizontal, kMinimum)
HALVEX_WINDOW_ROW(Pixel8, kHorizontal, kMaximum)
HALVEX_WINDOW_ROW(Pixel8, kVertical, kMinimum)
HALVEX_WINDOW_ROW(Pixel8, kVertical, kMaximum)
HALVEX_WINDOW_ROW(Pixel16, kHorizontal, kMinimum)
HALVEX_WINDOW_ROW(Pixel16, kHorizontal, kMaximum)
HALVEX_WINDOW_ROW(Pixel16, kVertical, kMinimum)
HALVEX_WINDOW_ROW(Pixel16, kVertical, kMaximum)
#undef HALVEX_WINDOW_ROW

}  // namespace halvex
