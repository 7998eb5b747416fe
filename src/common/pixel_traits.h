// What the per-pixel rules need to know about a pixel type, so that each rule is written
// once and instantiated for 8-bit and 16-bit worlds.
#pragma once

#include <cstdint>

#include "host/records.h"
#include "host/world_access.h"

namespace halvex {

template <class P>
struct PixelTraits;

template <>
struct PixelTraits<Pixel8> {
    using Channel = uint8_t;
    using IterateFunc = HostIterateFunc8;
    static constexpr bool kDeep = kIsDeepPixel<Pixel8>;
    static constexpr int32_t kFull = 255;     // the value the effect writes as opaque
    static constexpr int32_t kHalf = 128;     // one half
    static constexpr int32_t kCovered = 127;  // mask coverage that counts as covered
};

template <>
struct PixelTraits<Pixel16> {
    using Channel = uint16_t;
    using IterateFunc = HostIterateFunc16;
    static constexpr bool kDeep = kIsDeepPixel<Pixel16>;
    static constexpr int32_t kFull = 32767;
    static constexpr int32_t kHalf = 16384;
    static constexpr int32_t kCovered = 16383;
};

// Calls f with a value-initialised Pixel8 or Pixel16 tag chosen by the world's depth.
template <class F>
decltype(auto) WithPixelType(const World& world, F&& f) {
    if (IsDeep(world)) return f(Pixel16{});
    return f(Pixel8{});
}

}  // namespace halvex
