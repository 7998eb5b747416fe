// What a plate keeps of its file for writing the key's result back: the keyed part's header and
// every one of its samples in the file's own types, and how its rows entered the key.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "halvex/cli/image_files.h"
#include "halvex/cli/pixel_mapping.h"

namespace halvex::cli {

struct PlateSource {
    PlateSource() = default;
    PlateSource(const PlateSource&) = delete;
    PlateSource& operator=(const PlateSource&) = delete;
    ~PlateSource() {
        if (spare != nullptr) spare->GiveBack(std::move(pixels));
    }

    std::string path;
    std::string format;    // the reader's format name, e.g. "openexr"
    OIIO::ImageSpec spec;  // the keyed part's header as the file holds it
    int32_t part = 0;
    int32_t part_count = 1;

    // Every channel of the data window, row after row; channel c at channel_offsets[c] of a
    // pixel, in channel_types[c] (the file's own types, or float where they had to be widened).
    std::vector<uint8_t> pixels;
    std::vector<OIIO::TypeDesc> channel_types;
    std::vector<std::size_t> channel_offsets;
    std::size_t pixel_bytes = 0;
    SpareBuffers* spare = nullptr;  // where pixels go back to

    int channel_of[4] = {-1, -1, -1, -1};  // red, green, blue, alpha: channel indices
    std::vector<int> extra_channels;       // the others, in the file's order
    SampleLayout layout;                   // red, green, blue, alpha within a pixel
    EnterRule rule;
    Transfer transfer = Transfer::kOther;

    const uint8_t* Row(int32_t y) const {
        return pixels.data() +
               static_cast<std::size_t>(y) * static_cast<std::size_t>(spec.width) * pixel_bytes;
    }
};

// Opens a file for reading with its structure and its size checked first, refusing deep and volume
// images and channel counts we cannot key. Throws CliError (image error) naming the file.
std::unique_ptr<OIIO::ImageInput> OpenImageChecked(const std::string& path,
                                                   const ImageLimits& limits);

// The reader's last error, or a plain sentence when it has none.
std::string ReaderError(const OIIO::ImageInput* in);

}  // namespace halvex::cli
