// The rule of the extracted image for one pixel, shared by the alpha's row function and by the
// alpha that smooths the estimates as it goes: certain foreground passes unchanged, certain
// background passes with alpha 0, and an uncertain pixel takes its opacity from where its colour
// S lies between the background and foreground estimates B and F, its colour pulled towards F.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/pixel_traits.h"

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
// D = 0 (the estimates agree) has no line: the pixel counts as background.
template <class P>
int32_t Opacity(uint32_t to_foreground, uint32_t to_background, uint32_t estimate_distance) {
    constexpr int32_t kFull = PixelTraits<P>::kFull;
    if (estimate_distance == 0) return 0;
    int32_t a = 0;
    if constexpr (PixelTraits<P>::kDeep) {
        const double pull =
            (static_cast<double>(to_foreground) - static_cast<double>(to_background)) * 32767.0 /
            static_cast<double>(estimate_distance);
        a = static_cast<int32_t>((32767.0 - pull) * 0.5 + 0.5);
    } else {
        const int32_t pull =
            (static_cast<int32_t>(to_background) - static_cast<int32_t>(to_foreground)) * 512 /
            static_cast<int32_t>(estimate_distance);
        a = (pull + 512) >> 2;  // an arithmetic shift: rounds toward minus infinity
    }
    return std::clamp(a, 0, kFull);
}

// R(x): x divided by the full value with rounding, by shift and add.
template <class P>
uint32_t DivideByFull(uint32_t x) {
    constexpr uint32_t kShift = PixelTraits<P>::kDeep ? 15 : 8;
    const uint32_t y = x + static_cast<uint32_t>(PixelTraits<P>::kHalf);
    return (y + (y >> kShift)) >> kShift;
}

// The colour moved from F towards S by weight / full, staying between the two.
template <class P>
typename PixelTraits<P>::Channel Demix(int32_t source, int32_t foreground, uint32_t weight) {
    using Channel = typename PixelTraits<P>::Channel;
    if (source > foreground) {
        return static_cast<Channel>(
            foreground + DivideByFull<P>(static_cast<uint32_t>(source - foreground) * weight));
    }
    return static_cast<Channel>(
        foreground - DivideByFull<P>(static_cast<uint32_t>(foreground - source) * weight));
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
    if (a < PixelTraits<P>::kHalf) {
        // Mostly background: its own colour is too mixed to trust, take the foreground's.
        output.red = foreground.red;
        output.green = foreground.green;
        output.blue = foreground.blue;
    } else {
        // The less opaque, the further the colour is pulled from S towards F.
        const auto weight = static_cast<uint32_t>(2 * a - PixelTraits<P>::kFull);
        output.red = Demix<P>(source.red, foreground.red, weight);
        output.green = Demix<P>(source.green, foreground.green, weight);
        output.blue = Demix<P>(source.blue, foreground.blue, weight);
    }
    output.alpha = static_cast<Channel>(
        DivideByFull<P>(static_cast<uint32_t>(source.alpha) * static_cast<uint32_t>(a)));
}

template <class P>
void ExtractPixel(const P& mark, const P& source, const P& foreground, const P& background,
                  P& output) {
    if (IsCertain(mark)) {
        ExtractCertainPixel(mark, source, output);
    } else {
        ExtractUncertainPixel(source, foreground, background, output);
    }
}

}  // namespace halvex
