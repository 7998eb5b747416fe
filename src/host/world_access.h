// Reading a world's depth and reaching its rows, for code written in C++ on either side of the
// contracts: the effect and our own host use these same few rules, so they cannot come to
// disagree about which worlds are usable or where a row starts.
#pragma once

#ifdef __cplusplus

#include <cstdint>

#include "host/types.h"

namespace halvex {

inline bool IsDeep(const World& world) { return (world.flags & kWorldFlagDeep) != 0; }

// Whether P is the pixel of 16-bit worlds.
template <class P>
inline constexpr bool kIsDeepPixel = false;
template <>
inline constexpr bool kIsDeepPixel<Pixel16> = true;

// Row y's first pixel: rows are always stepped by the world's own row size, padding included.
template <class P>
inline P* PixelRow(const World& world, int64_t y) {
    return reinterpret_cast<P*>(static_cast<uint8_t*>(world.data) + y * world.row_bytes);
}

// Whether the world's pixels can be walked as P: no negative size, and wherever it has pixels,
// memory whose rows hold a whole row of P each. P must match the world's depth as well; that
// is checked apart, since callers refuse the two for different reasons.
template <class P>
inline bool HasUsablePixels(const World& world) {
    if (world.width < 0 || world.height < 0) return false;
    if (world.width == 0 || world.height == 0) return true;
    return world.data != nullptr &&
           world.row_bytes >= int64_t{world.width} * static_cast<int64_t>(sizeof(P));
}

}  // namespace halvex

#endif  // __cplusplus
