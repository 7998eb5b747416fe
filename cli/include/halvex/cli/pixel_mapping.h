// How file values enter and leave the host's worlds. 8-bit files map one to one. 16-bit
// worlds hold 0 .. 32768 with 32768 as full scale, so 16-bit file values and floats are
// rescaled with rounding that makes a round trip exact for every world value.
//
// The row functions below are the whole conversion between a file's samples and the world:
// a plate enters row by row, and leaves row by row beside the values it entered with, so that
// every channel the effect left as it was given is written as the file's own value.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "halvex/cli/host_image.h"
#include "halvex/cli/key_space.h"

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
    return static_cast<uint16_t>(
        static_cast<int32_t>(static_cast<double>(clamped) * 32768.0 + 0.5));
}

// The same for a value in double precision, as the key's encodings give it.
inline uint16_t WorldFromUnit(double f) {
    if (!(f > 0.0)) return 0;
    if (f >= 1.0) return static_cast<uint16_t>(kWorldFull16);
    return static_cast<uint16_t>(std::lround(f * 32768.0));
}

inline float FloatFromWorld(uint16_t u, uint32_t full) {
    return static_cast<float>(static_cast<double>(u) / static_cast<double>(full));
}

// Associated -> straight float colour, before quantising, so that half-transparent pixels keep
// their full precision. A fully transparent pixel has no colour left; it becomes 0.
inline float StraightFloat(float colour, float alpha) {
    return alpha > 0.0f ? colour / alpha : 0.0f;
}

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

// Where red, green, blue and alpha sit within one pixel of a row of samples, in bytes from the
// pixel's start; -1 for an absent channel. A grey file names its one channel three times.
struct SampleLayout {
    int32_t offset[4] = {-1, -1, -1, -1};
    std::size_t pixel_bytes = 0;
    SampleType type = SampleType::kUint8;
};

// How a file's samples become what the key is given.
struct EnterRule {
    bool associated = false;  // colour stored multiplied by alpha
    KeyEncoding encoding;     // of the colour channels; alpha is never encoded
    runtime::Depth depth = runtime::Depth::k8;
};

// The world a file enters: 8-bit only for 8-bit samples keyed as they are stored.
runtime::Depth WorldDepthFor(SampleType type, const KeyEncoding& encoding);

// One row of samples to straight RGBA on the world's scale (width * 4 values). Returns how many
// values lay outside what the key's encoding holds and were clamped.
uint64_t EnterRow(const uint8_t* file_row, const SampleLayout& layout, const EnterRule& rule,
                  int32_t width, uint16_t* world_row);

// How the key's result leaves for the output file.
struct LeaveRule {
    EnterRule source;                  // how the file's row entered
    bool associated = false;           // the output file holds colour multiplied by alpha
    Transfer from = Transfer::kOther;  // the file's colour transfer ...
    Transfer to = Transfer::kOther;    // ... and the output format's, when it fixes one
};

// One row of the key's result (keyed, width * 4) into the output's samples at out_layout (only
// offset[3] set: the matte alone). Where a channel of keyed equals the value the file's row
// entered as (given), the file's own sample is written; elsewhere the world value, decoded
// from the key's encoding. With no file_row every value is the world's.
void LeaveRow(const uint8_t* file_row, const SampleLayout& file_layout, const LeaveRule& rule,
              const uint16_t* given, const uint16_t* keyed, int32_t width, uint8_t* out_row,
              const SampleLayout& out_layout);

// LeaveRow with the values the file's row entered as made again beside it (rule.source
// entering file_row), as every writer that keeps the file's untouched samples needs them.
void LeaveFileRow(const uint8_t* file_row, const SampleLayout& file_layout, const LeaveRule& rule,
                  const uint16_t* keyed, int32_t width, uint8_t* out_row,
                  const SampleLayout& out_layout);

}  // namespace halvex::cli
