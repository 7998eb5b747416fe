// The rule of the extracted image for one pixel, shared by the alpha's row function and by the
// alpha that smooths the estimates as it goes: certain foreground passes unchanged, certain
// background passes with alpha 0, and an uncertain pixel takes its opacity from where its colour
// S lies between the background and foreground estimates B and F, its colour pulled towards F.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/pixel_traits.h"
#include "passes/vector_clones.h"

namespace halvex {
namespace alpha_rules {

// Squared colour distance over red, green and blue; at most 3 × 32768², which fits.
template <class P>
uint32_t ColorDistanceSquared(const P& a, const P& b) {
    const int32_t red = int32_t{a.red} - b.red;
    const int32_t green = int32_t{a.green} - b.green;
    const int32_t blue = int32_t{a.blue} - b.blue;
    return static_cast<uint32_t>(green * green) + static_cast<uint32_t>(blue * blue) +
           static_cast<uint32_t>(red * red);
}

// Where S lies on the line from B (0) to F (full), from α = ½ (1 − (dF − dB) / D), clamped.
// D = 0 (the estimates agree) has no line: the pixel counts as background. Written without
// branches, so that a run of pixels vectorises: the quotient of D = 0 is worked out with D = 1
// and then not used.
template <class P>
int32_t Opacity(uint32_t to_foreground, uint32_t to_background, uint32_t estimate_distance) {
    constexpr int32_t kFull = PixelTraits<P>::kFull;
    const uint32_t divisor = estimate_distance == 0 ? 1 : estimate_distance;
    int32_t a = 0;
    if constexpr (PixelTraits<P>::kDeep) {
        const double pull =
            (static_cast<double>(to_foreground) - static_cast<double>(to_background)) * 32767.0 /
            static_cast<double>(divisor);
        a = static_cast<int32_t>((32767.0 - pull) * 0.5 + 0.5);
    } else {
        // The quotient of the 32-bit integers, truncated toward zero. Divided in double, whose
        // error (at most 2^-53 of the quotient) stays below the quotient's distance to the
        // nearest whole number (at least one over the divisor) for numerators below 2^53, so
        // that the truncated double is that quotient; and a loop of doubles divides in vectors.
        const int32_t numerator =
            (static_cast<int32_t>(to_background) - static_cast<int32_t>(to_foreground)) * 512;
        const auto pull =
            static_cast<int32_t>(static_cast<double>(numerator) / static_cast<double>(divisor));
        a = (pull + 512) >> 2;  // an arithmetic shift: rounds toward minus infinity
    }
    return estimate_distance == 0 ? 0 : std::clamp(a, 0, kFull);
}

// R(x): x divided by the full value with rounding, by shift and add. R(0) = 0.
template <class P>
uint32_t DivideByFull(uint32_t x) {
    constexpr uint32_t kShift = PixelTraits<P>::kDeep ? 15 : 8;
    const uint32_t y = x + static_cast<uint32_t>(PixelTraits<P>::kHalf);
    return (y + (y >> kShift)) >> kShift;
}

// The colour moved from F towards S by weight / full, staying between the two; F itself for
// the weight 0.
template <class P>
typename PixelTraits<P>::Channel Demix(int32_t source, int32_t foreground, uint32_t weight) {
    using Channel = typename PixelTraits<P>::Channel;
    const int32_t difference = source - foreground;
    const auto moved = static_cast<int32_t>(
        DivideByFull<P>(static_cast<uint32_t>(difference < 0 ? -difference : difference) * weight));
    return static_cast<Channel>(difference > 0 ? foreground + moved : foreground - moved);
}

}  // namespace alpha_rules

// Whether the region map's pixel marks certain foreground (red) or certain background (green);
// a pixel with both marks counts as foreground.
template <class P>
bool IsCertain(const P& mark) {
    return mark.red != 0 || mark.green != 0;
}

template <class P>
void ExtractCertainPixel(const P& mark, const P& source, P& output) {
    output = source;
    if (mark.red == 0) output.alpha = 0;
}

// Only the estimates' colours are read, not their alphas.
template <class P>
void ExtractUncertainPixel(const P& source, const P& foreground, const P& background, P& output) {
    using namespace alpha_rules;
    using Channel = typename PixelTraits<P>::Channel;
    const int32_t a = Opacity<P>(ColorDistanceSquared(source, foreground),
                                 ColorDistanceSquared(source, background),
                                 ColorDistanceSquared(foreground, background));
    // The less opaque, the further the colour is pulled from S towards F, by the weight
    // 2a − full; below one half the weight is 0 and the colour F's: a mostly background pixel's
    // own colour is too mixed to trust.
    const auto weight = static_cast<uint32_t>(std::max(2 * a - PixelTraits<P>::kFull, 0));
    const Channel red = Demix<P>(source.red, foreground.red, weight);
    const Channel green = Demix<P>(source.green, foreground.green, weight);
    const Channel blue = Demix<P>(source.blue, foreground.blue, weight);
    const auto alpha = static_cast<Channel>(
        DivideByFull<P>(static_cast<uint32_t>(source.alpha) * static_cast<uint32_t>(a)));
    output = P{alpha, red, green, blue};
}

// ExtractUncertainPixel over n pixels in a row, the loop vectorised.
template <class P>
HALVEX_VECTOR_CLONES void ExtractUncertainPixels(const P* source, const P* foreground,
                                                 const P* background, P* output, int64_t n) {
    for (int64_t k = 0; k < n; ++k) {
        ExtractUncertainPixel(source[k], foreground[k], background[k], output[k]);
    }
}

// n pixels of a row in runs: the certain ones by the rule of their marks, and each run of
// uncertain ones, columns begin … end − 1, handed to uncertain_run(begin, end).
template <class P, class UncertainRun>
void ExtractAlongRow(const P* marks, const P* source, P* output, int64_t n,
                     UncertainRun&& uncertain_run) {
    int64_t k = 0;
    while (k < n) {
        for (; k < n && IsCertain(marks[k]); ++k) {
            ExtractCertainPixel(marks[k], source[k], output[k]);
        }
        const int64_t begin = k;
        while (k < n && !IsCertain(marks[k])) ++k;
        if (k > begin) uncertain_run(begin, k);
    }
}

}  // namespace halvex
