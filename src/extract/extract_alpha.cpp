#include "extract/extract_alpha.h"

#include <algorithm>

#include "common/pixel_traits.h"
#include "common/row_iteration.h"
#include "common/step_bytes.h"

namespace halvex {
namespace {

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

template <class P>
void ExtractPixel(const P& mark, const P& source, const P& foreground, const P& background,
                  P& output) {
    using Channel = typename PixelTraits<P>::Channel;
    if (mark.red != 0) {
        output = source;
        return;
    }
    if (mark.green != 0) {
        output = source;
        output.alpha = 0;
        return;
    }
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

}  // namespace

template <class P>
HostError ExtractAlphaRow(const AlphaRowRecord<P>& record, int32_t, int32_t y, const P* source,
                          P* output) {
    const std::ptrdiff_t row = y;
    const P* marks = StepBytes(record.region_map, row * record.region_map_row_size);
    const P* foreground = StepBytes(record.foreground, row * record.foreground_row_size);
    const P* background = StepBytes(record.background, row * record.background_row_size);
    for (int32_t x = record.first_column; x < record.column_end; ++x, ++source, ++output) {
        ExtractPixel(marks[x], *source, foreground[x], background[x], *output);
    }
    return kHostErrorNone;
}

HostError ExtractAlpha(HostInData* in_data, const ProgressRecord& progress, World* source,
                       World* output, World* region_map, World* foreground_estimate,
                       World* background_estimate) {
    return WithPixelType(*output, [&](auto pixel) -> HostError {
        using P = decltype(pixel);
        AlphaRowRecord<P> record;
        record.first_column = 0;
        record.column_end = output->width;
        record.region_map_row_size = static_cast<std::ptrdiff_t>(region_map->row_bytes);
        record.foreground_row_size = static_cast<std::ptrdiff_t>(foreground_estimate->row_bytes);
        record.background_row_size = static_cast<std::ptrdiff_t>(background_estimate->row_bytes);

        P* address = nullptr;
        if (const HostError error = PixelAddress<P>(in_data, region_map, &address)) return error;
        record.region_map = address;
        if (const HostError error = PixelAddress<P>(in_data, foreground_estimate, &address)) {
            return error;
        }
        record.foreground = address;
        if (const HostError error = PixelAddress<P>(in_data, background_estimate, &address)) {
            return error;
        }
        record.background = address;

        return IterateRows<&ExtractAlphaRow<P>>(in_data, progress, source, record, output);
    });
}

template HostError ExtractAlphaRow<Pixel8>(const AlphaRowRecord<Pixel8>&, int32_t, int32_t,
                                           const Pixel8*, Pixel8*);
template HostError ExtractAlphaRow<Pixel16>(const AlphaRowRecord<Pixel16>&, int32_t, int32_t,
                                            const Pixel16*, Pixel16*);

}  // namespace halvex
