// How file values enter and leave the host's worlds. 8-bit files map one to one. 16-bit
// worlds hold 0 .. 32768 with 32768 as full scale, so 16-bit file values and floats are
// rescaled with rounding that makes a round trip exact for every world value.
#pragma once

#include <cmath>
#include <cstdint>

namespace halvex::cli {

inline constexpr uint32_t kWorldFull16 = 32768;
inline constexpr uint32_t kWorldFull8 = 255;

// 0 .. 65535 -> 0 .. 32768.
constexpr uint16_t WorldFromFile16(uint16_t v) {
    return static_cast<uint16_t>((uint32_t{v} * 32768u + 32767u) / 65535u);
}

// 0 .. 32768 -> 0 .. 65535; values above full scale clamp first.
constexpr uint16_t File16FromWorld(uint16_t u) {
    uint32_t clamped = u > kWorldFull16 ? kWorldFull16 : u;
    return static_cast<uint16_t>((clamped * 65535u + 16384u) / 32768u);
}

// Floats clamp to 0 .. 1 (NaN counts as 0) and enter as round(f * 32768), halves away from
// zero. f * 32768 + 0.5 is exact in double for every float on 0 .. 1, so truncating it rounds
// exactly as lround would (checked for every float), without a branch or a library call, so
// that loops over pixels vectorise.
inline uint16_t WorldFromFloat(float f) {
    const float clamped = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
    return static_cast<uint16_t>(static_cast<int32_t>(static_cast<double>(clamped) * 32768.0 + 0.5));
}

inline float FloatFromWorld(uint16_t u, uint32_t full) {
    return static_cast<float>(static_cast<double>(u) / static_cast<double>(full));
}

// Associated -> straight float colour, before quantising, so that half-transparent pixels keep
// their full precision. A fully transparent pixel has no colour left; it becomes 0.
inline float StraightFloat(float colour, float alpha) { return alpha > 0.0f ? colour / alpha : 0.0f; }

// Straight -> associated float colour, both already on 0 .. 1.
inline float AssociatedFloat(float colour, float alpha) { return colour * alpha; }

// Associated -> straight colour on the world's scale: c * full / a, rounded, clamped to full.
// A fully transparent pixel has no colour left; it stays 0.
constexpr uint16_t Unpremultiply(uint32_t colour, uint32_t alpha, uint32_t full) {
    if (alpha == 0) return 0;
    uint64_t straight = (uint64_t{colour} * full + alpha / 2) / alpha;
    return static_cast<uint16_t>(straight > full ? full : straight);
}

// Straight -> associated colour on the world's scale: c * a / full, rounded.
constexpr uint16_t Premultiply(uint32_t colour, uint32_t alpha, uint32_t full) {
    uint32_t a = alpha > full ? full : alpha;
    return static_cast<uint16_t>((uint64_t{colour} * a + full / 2) / full);
}

}  // namespace halvex::cli
