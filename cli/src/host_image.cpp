/*
 * Copies pixels between a HostImage, which holds four 16-bit values a pixel, and a World with
 * 8-bit or 16-bit channels. The depth picks the template instance, and RowWork calls the row
 * function, which touches row y alone. Values are carried over without scaling, so both sides must
 * agree on depth: CopyToWorld checks this, and CopyFromWorld takes size and depth from the world.
 */
#include "halvex/cli/host_image.h"

#include <stdexcept>

namespace halvex::cli {
namespace {

// For an 8-bit world the image's values must already lie in 0 to 255: the cast keeps the low byte,
// so 300 would turn into 44.
template <class Pixel, class Channel>
void CopyRowsToWorld(const HostImage& image, World& world, const RowWork& rows) {
    rows.ForEachRow(image.height, image.width, [&](int32_t y) {
        // Rows are found by row_bytes, since a row may be longer than its pixels.
        auto* row =
            reinterpret_cast<Pixel*>(static_cast<uint8_t*>(world.data) + y * world.row_bytes);
        for (int32_t x = 0; x < image.width; ++x) {
            const uint16_t* p = image.pixel(x, y);
            row[x].red = static_cast<Channel>(p[0]);
            row[x].green = static_cast<Channel>(p[1]);
            row[x].blue = static_cast<Channel>(p[2]);
            row[x].alpha = static_cast<Channel>(p[3]);
        }
    });
}

template <class Pixel>
void CopyRowsFromWorld(const World& world, HostImage& image, const RowWork& rows) {
    rows.ForEachRow(image.height, image.width, [&](int32_t y) {
        auto* row = reinterpret_cast<const Pixel*>(static_cast<const uint8_t*>(world.data) +
                                                   y * world.row_bytes);
        for (int32_t x = 0; x < image.width; ++x) {
            uint16_t* p = image.pixel(x, y);
            p[0] = row[x].red;
            p[1] = row[x].green;
            p[2] = row[x].blue;
            p[3] = row[x].alpha;
        }
    });
}

}  // namespace

void CopyToWorld(const HostImage& image, World& world, const RowWork& rows) {
    // The loops run over the image's size, so a smaller world would be written past its end.
    if (world.width != image.width || world.height != image.height ||
        runtime::DepthOf(world) != image.depth) {
        throw std::invalid_argument("CopyToWorld: the world does not match the image");
    }
    if (image.depth == runtime::Depth::k16) {
        CopyRowsToWorld<Pixel16, uint16_t>(image, world, rows);
    } else {
        CopyRowsToWorld<Pixel8, uint8_t>(image, world, rows);
    }
}

HostImage CopyFromWorld(const World& world, SampleType file_type, const RowWork& rows,
                        SpareBuffers* buffers) {
    HostImage image;
    image.width = world.width;
    image.height = world.height;
    image.depth = runtime::DepthOf(world);
    image.file_type = file_type;
    const std::size_t values =
        static_cast<std::size_t>(world.width) * static_cast<std::size_t>(world.height) * 4;
    // What a reused buffer held before does not matter, as the copy below overwrites all four
    // values of each pixel.
    if (buffers != nullptr) {
        image.rgba = buffers->TakeValues(values);
    } else {
        image.rgba.resize(values);
    }
    if (image.depth == runtime::Depth::k16) {
        CopyRowsFromWorld<Pixel16>(world, image, rows);
    } else {
        CopyRowsFromWorld<Pixel8>(world, image, rows);
    }
    return image;
}

}  // namespace halvex::cli
