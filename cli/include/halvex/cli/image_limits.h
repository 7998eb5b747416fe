// The largest image halvex-key accepts, checked from a file's header before any pixel memory
// is taken, so that a hostile or mistaken header cannot make us allocate without bound.
#pragma once

#include <cstdint>
#include <string>

namespace halvex::cli {

struct ImageLimits {
    int64_t max_side = 65536;
    // What one frame's render may need in all: the file's pixels, our copy, the input and
    // output worlds and the effect's three working worlds and distance buffer.
    uint64_t max_working_bytes = uint64_t{4} << 30;
    // When set (--max-megapixels), replaces the memory bound by a bound on width * height.
    double max_megapixels = 0.0;
};

// Bytes of working memory one frame of that size needs at that depth (bytes per channel of
// the world: 1 or 2), with the file's own samples (file_pixel_bytes a pixel) kept beside it.
uint64_t WorkingBytes(int64_t width, int64_t height, int32_t world_channel_bytes,
                      int64_t file_pixel_bytes = 16);

// Throws CliError (image error) naming the file when a side is 0 or beyond the limit.
void CheckImageSides(const std::string& file, int64_t width, int64_t height,
                     const ImageLimits& limits);

// Throws CliError (image error) naming the file and the limit when the image is too large.
void CheckImageLimits(const std::string& file, int64_t width, int64_t height,
                      int32_t world_channel_bytes, const ImageLimits& limits,
                      int64_t file_pixel_bytes = 16);

}  // namespace halvex::cli
