// Reading and writing pixels of either depth as plain integers, comparing worlds, and the
// values of the panel as a host types them: what the tests of whole renders share.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "halvex/runtime/world.h"
#include "host/types.h"

namespace halvex::test {

struct Pixel {
    int32_t alpha, red, green, blue;
    bool operator==(const Pixel&) const = default;
};

// One channel value of 8-bit value v at the world's depth; 16-bit worlds from the host hold
// 0 ... 32768.
inline int32_t Level(runtime::Depth depth, int32_t v) {
    return depth == runtime::Depth::k16 ? (v * 32768 + 127) / 255 : v;
}

inline int32_t FullAlpha(runtime::Depth depth) { return Level(depth, 255); }

inline Pixel Read(const runtime::OwnedWorld& world, int32_t x, int32_t y) {
    if (world.depth() == runtime::Depth::k16) {
        const Pixel16& p = world.At<Pixel16>(x, y);
        return {p.alpha, p.red, p.green, p.blue};
    }
    const Pixel8& p = world.At<Pixel8>(x, y);
    return {p.alpha, p.red, p.green, p.blue};
}

inline void Write(runtime::OwnedWorld& world, int32_t x, int32_t y, const Pixel& v) {
    if (world.depth() == runtime::Depth::k16) {
        world.At<Pixel16>(x, y) = {static_cast<uint16_t>(v.alpha), static_cast<uint16_t>(v.red),
                                   static_cast<uint16_t>(v.green), static_cast<uint16_t>(v.blue)};
    } else {
        world.At<Pixel8>(x, y) = {static_cast<uint8_t>(v.alpha), static_cast<uint8_t>(v.red),
                                  static_cast<uint8_t>(v.green), static_cast<uint8_t>(v.blue)};
    }
}

// The pixels of a world without its row padding.
inline std::vector<uint8_t> PixelBytesOf(const runtime::OwnedWorld& world) {
    const auto row_size = static_cast<std::size_t>(world.width()) *
                          static_cast<std::size_t>(runtime::PixelBytes(world.depth()));
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < world.height(); ++y) {
        const auto* row = reinterpret_cast<const uint8_t*>(world.Row<Pixel8>(y));
        bytes.insert(bytes.end(), row, row + row_size);
    }
    return bytes;
}

// Pixels only, so that row padding never counts; a failure names the first pixel that differs.
inline ::testing::AssertionResult SamePixels(const runtime::OwnedWorld& actual,
                                             const runtime::OwnedWorld& expected) {
    if (actual.width() != expected.width() || actual.height() != expected.height()) {
        return ::testing::AssertionFailure() << "sizes differ";
    }
    const std::size_t row_size = static_cast<std::size_t>(actual.width()) *
                                 static_cast<std::size_t>(runtime::PixelBytes(actual.depth()));
    for (int32_t y = 0; y < actual.height(); ++y) {
        const auto* a = reinterpret_cast<const uint8_t*>(actual.Row<Pixel8>(y));
        const auto* e = reinterpret_cast<const uint8_t*>(expected.Row<Pixel8>(y));
        if (std::memcmp(a, e, row_size) != 0) {
            for (int32_t x = 0; x < actual.width(); ++x) {
                const Pixel pa = Read(actual, x, y);
                const Pixel pe = Read(expected, x, y);
                if (!(pa == pe)) {
                    return ::testing::AssertionFailure()
                           << "first difference at (" << x << ", " << y << "): " << pa.alpha << " "
                           << pa.red << " " << pa.green << " " << pa.blue << " instead of "
                           << pe.alpha << " " << pe.red << " " << pe.green << " " << pe.blue;
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// 16.16 fixed point as the panel rounds a typed value.
inline int32_t Fixed(double value) {
    return static_cast<int32_t>(std::floor(value * 65536.0 + 0.5));
}

// "16-bit" or "8-bit", as the effect's messages name a depth.
inline const char* DepthName(runtime::Depth depth) {
    return depth == runtime::Depth::k16 ? "16-bit" : "8-bit";
}

// "Deep" or "Byte": the name of a test instantiated for a depth.
inline std::string DepthTestName(const ::testing::TestParamInfo<runtime::Depth>& info) {
    return info.param == runtime::Depth::k16 ? "Deep" : "Byte";
}

}  // namespace halvex::test
