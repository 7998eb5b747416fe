// What the per-pixel rules need to know about a pixel type, so that each rule is written
// once and instantiated for 8-bit and 16-bit worlds.
#pragma once

#include <cstdint>

#include "host/records.h"

namespace halvex {

template <class P>
struct PixelTraits;

template <>
struct PixelTraits<Pixel8> {
    using Channel = uint8_t;
    using IterateFunc = HostIterateFunc8;
    static constexpr bool kDeep = false;
    static constexpr int32_t kFull = 255;     // the value the effect writes as opaque
    static constexpr int32_t kHalf = 128;     // one half
    static constexpr int32_t kCovered = 127;  // mask coverage that counts as covered
};

template <>
struct PixelTraits<Pixel16> {
    using Channel = uint16_t;
    using IterateFunc = HostIterateFunc16;
    static constexpr bool kDeep = true;
    static constexpr int32_t kFull = 32767;
    static constexpr int32_t kHalf = 16384;
    static constexpr int32_t kCovered = 16383;
};

inline bool IsDeep(const World& world) { return (world.flags & kWorldFlagDeep) != 0; }

// Calls f with a value-initialised Pixel8 or Pixel16 tag chosen by the world's depth.
template <class F>
decltype(auto) WithPixelType(const World& world, F&& f) {
    if (IsDeep(world)) return f(Pixel16{});
    return f(Pixel8{});
}

template <class P>
inline P* RowPointer(const World& world, int64_t y) {
    return reinterpret_cast<P*>(static_cast<uint8_t*>(world.data) + y * world.row_bytes);
}

}  // namespace halvex
