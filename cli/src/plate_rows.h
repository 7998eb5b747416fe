// The key's values of a plate read from a file: what both readers do once they hold the file's
// samples and know how they enter the key.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "halvex/cli/image_files.h"
#include "halvex/cli/pixel_mapping.h"

namespace halvex::cli {

// Fills image.rgba (image's width and height set) with every row of source (Row(y), layout and
// rule) entered, on the rows' threads, in a buffer from the spare ones where the options give
// them. Returns how many values were clamped for the key.
template <class Source>
uint64_t EnterPlateRows(const Source& source, const ReadOptions& options, HostImage& image) {
    const std::size_t values =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
    image.rgba = options.buffers != nullptr ? options.buffers->TakeValues(values)
                                            : std::vector<uint16_t>(values);
    std::atomic<uint64_t> clamped{0};
    options.rows.ForEachRow(image.height, image.width, [&](int32_t y) {
        clamped.fetch_add(
            EnterRow(source.Row(y), source.layout, source.rule, image.width, image.pixel(0, y)),
            std::memory_order_relaxed);
    });
    return clamped.load();
}

}  // namespace halvex::cli
