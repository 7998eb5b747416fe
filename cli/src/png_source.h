// What a plate read by ReadPngPlate keeps of its file: every sample as libpng expands it, how
// the samples entered the key, and the header as the image library would carry it to an output.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "halvex/cli/image_files.h"
#include "halvex/cli/pixel_mapping.h"

namespace halvex::cli {

// Names as the image library compares them: letters in either case alike.
inline bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
inline bool StartsWithName(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

// The header as the image library reads it into attributes, in their order. Only what its PNG
// writer turns into chunks again: the colour space, the resolution and the text.
struct PngHeader {
    // "sRGB", "linear" or "Gamma2.2" as the library names them, or as a file it wrote says
    std::string color_space;
    float gamma = 0.0f;  // the rounded gamma of a gAMA chunk; 0 without one
    bool has_resolution = false;
    std::string resolution_unit;  // "inch" or "none"
    float x_resolution = 0.0f;
    float y_resolution = 0.0f;
    float pixel_aspect = 0.0f;  // 0 when square
    // Text chunks as attributes: Title, Author and Description under the library's names
    // (DocumentName, Artist, ImageDescription), every other key as it stands.
    std::vector<std::pair<std::string, std::string>> texts;
    bool has_icc_profile = false;  // carried by the library with attributes of its own
};

struct PngSource {
    PngSource() = default;
    PngSource(const PngSource&) = delete;
    PngSource& operator=(const PngSource&) = delete;
    ~PngSource() {
        if (spare != nullptr) spare->GiveBack(std::move(pixels));
    }

    std::string path;
    ImageLimits limits;
    ReadOptions read;  // as the plate was read, to read it again through the image library

    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;         // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
    std::vector<uint8_t> pixels;  // row after row, 16-bit samples in the machine's order
    std::size_t pixel_bytes = 0;
    SpareBuffers* spare = nullptr;  // where pixels go back to
    SampleLayout layout;
    EnterRule rule;
    Transfer transfer = Transfer::kOther;
    PngHeader header;

    const uint8_t* Row(int32_t y) const {
        return pixels.data() +
               static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * pixel_bytes;
    }

    // The same file as the image library reads it, for outputs it writes; made on first use.
    mutable std::mutex library_mutex;
    mutable std::shared_ptr<const Plate> library_plate;
};

}  // namespace halvex::cli
