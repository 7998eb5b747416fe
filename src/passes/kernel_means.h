// The blur's arithmetic on one row: weighted sums of runs of pixels and their truncated means,
// shared by the row functions the host calls (passes/kernel_pass.h) and by the blur that runs
// both passes in bands of rows (passes/kernel_bands.h). Sums are unsigned 32-bit, so they come
// out the same in whatever order they are added.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "common/pixel_traits.h"
#include "passes/exact_divisor.h"
#include "passes/kernel_pass.h"
#include "passes/row_block.h"
#include "passes/vector_clones.h"

namespace halvex::kernel_means {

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

// With r = 0 every window is the pixel itself with the one weight w, and a·w / w = a as long
// as a·w fits 32 bits (a weight of 0 keeps a as well): a pass copies the blurred channels.
template <class P>
bool KernelIsIdentity(int32_t radius, const uint32_t* kernel) {
    constexpr uint32_t kLargestChannel =
        std::numeric_limits<typename PixelTraits<P>::Channel>::max();
    return radius == 0 && kernel[0] <= std::numeric_limits<uint32_t>::max() / kLargestChannel;
}

template <class P, KernelChannels C>
void CopyBlurredChannels(const P* source, P* destination, int64_t columns) {
    for (int64_t k = 0; k < columns * kBlurredChannels<C>; ++k) {
        BlurredChannel<P, C>(destination, k) = BlurredChannel<P, C>(source, k);
    }
}

// Up to this many taps whose runs cover the same columns are added in one sweep over the
// block, so that the sums are loaded and stored once per group rather than once per tap.
inline constexpr int kTapsPerSweep = 4;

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

// The most taps whose weighted mean is summed and divided in one sweep when their weights mirror
// about the middle tap: 7, the smoothing's window at full resolution, and the smaller ones.
inline constexpr int64_t kMostFoldedTaps = 7;

// destinations' blurred channels = the truncated means Σ weights[t] × runs[t] / divisor over
// 2R + 1 runs whose weights mirror about run R. The two runs at equal distances from the middle
// share their weight and one multiply: in unsigned 32-bit arithmetic (a + b)·w = a·w + b·w, so
// the sums are those of one product per run.
template <class P, KernelChannels C, int R>
HALVEX_VECTOR_CLONES void WriteFoldedMeans(const P* const* runs, const uint32_t* weights,
                                           ExactDivisor divisor, P* destinations, int64_t n) {
    using Channel = typename PixelTraits<P>::Channel;
    const P* run[2 * R + 1];
    uint32_t weight[R + 1];
    for (int t = 0; t <= 2 * R; ++t) run[t] = runs[t];
    for (int j = 0; j <= R; ++j) weight[j] = weights[R + j];
    for (int64_t k = 0; k < n * kBlurredChannels<C>; ++k) {
        uint32_t sum = uint32_t{BlurredChannel<P, C>(run[R], k)} * weight[0];
        for (int j = 1; j <= R; ++j) {
            const uint32_t pair = uint32_t{BlurredChannel<P, C>(run[R - j], k)} +
                                  uint32_t{BlurredChannel<P, C>(run[R + j], k)};
            sum += pair * weight[j];
        }
        BlurredChannel<P, C>(destinations, k) = static_cast<Channel>(divisor.Quotient(sum));
    }
}

// Whether the means of `taps` runs with these weights, adding up to weight_sum, can be written
// by WriteFoldedMeans: an odd number of taps up to kMostFoldedTaps, weights that mirror about
// the middle one, and a sum to divide by.
inline bool FoldsWeights(const uint32_t* weights, int64_t taps, uint32_t weight_sum) {
    if (taps % 2 == 0 || taps > kMostFoldedTaps || weight_sum == 0) return false;
    for (int64_t t = 0; t < taps / 2; ++t) {
        if (weights[t] != weights[taps - 1 - t]) return false;
    }
    return true;
}

// WriteFoldedMeans for taps runs, which FoldsWeights has allowed.
template <class P, KernelChannels C>
void WriteFoldedMeansOf(const P* const* runs, const uint32_t* weights, int64_t taps,
                        uint32_t weight_sum, P* destinations, int64_t n) {
    const ExactDivisor divisor(weight_sum);
    // The number of taps is a template argument, so that the loop over them unrolls.
    if (taps == 1) return WriteFoldedMeans<P, C, 0>(runs, weights, divisor, destinations, n);
    if (taps == 3) return WriteFoldedMeans<P, C, 1>(runs, weights, divisor, destinations, n);
    if (taps == 5) return WriteFoldedMeans<P, C, 2>(runs, weights, divisor, destinations, n);
    WriteFoldedMeans<P, C, 3>(runs, weights, divisor, destinations, n);
}

// One row of a vertical pass: for each of `columns` pixels, the weighted mean over the rows
// row_at(0) … row_at(taps − 1) (each that row's first pixel) with weights[0 … taps − 1], the
// rows of the window that lie inside the image. own is the pass's source row at the
// destination's own position, kept where the weights vanish. Every column's window is clipped
// alike, so the columns share one weight sum.
template <class P, KernelChannels C, class RowAt>
void WriteMeansOfRows(const uint32_t* weights, int64_t taps, RowAt&& row_at, const P* own,
                      P* destination, int64_t columns) {
    uint32_t weight_sum = 0;
    for (int64_t tap = 0; tap < taps; ++tap) weight_sum += weights[tap];
    if (FoldsWeights(weights, taps, weight_sum)) {
        const P* runs[kMostFoldedTaps];
        for (int64_t tap = 0; tap < taps; ++tap) runs[tap] = row_at(tap);
        WriteFoldedMeansOf<P, C>(runs, weights, taps, weight_sum, destination, columns);
        return;
    }
    std::array<uint32_t, kBlockColumns * kBlurredChannels<C>> sums;
    for (int64_t begin = 0; begin < columns; begin += kBlockColumns) {
        const int64_t n = std::min(kBlockColumns, columns - begin);
        std::fill_n(sums.data(), n * kBlurredChannels<C>, 0u);
        for (int64_t tap = 0; tap < taps; tap += kTapsPerSweep) {
            const int group = static_cast<int>(std::min<int64_t>(kTapsPerSweep, taps - tap));
            const P* runs[kTapsPerSweep];
            for (int g = 0; g < group; ++g) runs[g] = row_at(tap + g) + begin;
            AddWeightedGroup<P, C>(sums.data(), runs, weights + tap, group, n);
        }
        WriteMeans<P, C>(sums.data(), weight_sum, own + begin, destination + begin, n);
    }
}

// Row y of a vertical pass over rows 0 … rows − 1: for each of `columns` pixels, the weighted
// mean over the rows y − r … y + r that lie inside, row_at(row) giving that row's first pixel.
template <class P, KernelChannels C, class RowAt>
void WriteMeansDownColumns(const uint32_t* kernel, int32_t radius, int64_t y, int64_t rows,
                           RowAt&& row_at, P* destination, int64_t columns) {
    const int64_t r = radius;
    const int64_t first = std::max(-r, -y);
    const int64_t last = std::min(r, rows - 1 - y);
    WriteMeansOfRows<P, C>(
        kernel + (first + r), last - first + 1,
        [&](int64_t tap) { return row_at(y + first + tap); }, row_at(y), destination, columns);
}

}  // namespace halvex::kernel_means
