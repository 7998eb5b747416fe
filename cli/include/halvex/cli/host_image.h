// An image as halvex-key holds it between a file and the host's worlds: straight (not
// premultiplied) RGBA on the world's own scale, 0 .. 255 for 8-bit and 0 .. 32768 for 16-bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "halvex/cli/row_work.h"
#include "halvex/cli/spare_buffers.h"
#include "halvex/runtime/world.h"

namespace halvex::cli {

// The file's own pixel type, so that a result can be written as its input was.
enum class SampleType { kUint8, kUint16, kHalf, kFloat };

struct HostImage {
    int32_t width = 0;
    int32_t height = 0;
    runtime::Depth depth = runtime::Depth::k8;
    SampleType file_type = SampleType::kUint8;
    std::vector<uint16_t> rgba;  // width * height * 4, row after row

    uint32_t full() const { return depth == runtime::Depth::k16 ? 32768u : 255u; }
    uint16_t* pixel(int32_t x, int32_t y) {
        return rgba.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                              static_cast<std::size_t>(x)) *
                                 4;
    }
    const uint16_t* pixel(int32_t x, int32_t y) const {
        return const_cast<HostImage*>(this)->pixel(x, y);
    }
};

// Copies into a world of the image's size and depth (alpha, red, green, blue in memory).
void CopyToWorld(const HostImage& image, World& world, const RowWork& rows = {});
// Reads a world back, keeping file_type for writing; the pixels' memory from buffers if given.
HostImage CopyFromWorld(const World& world, SampleType file_type, const RowWork& rows = {},
                        SpareBuffers* buffers = nullptr);

}  // namespace halvex::cli
