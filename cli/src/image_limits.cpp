/*
 * Refuses images whose size is impossible or beyond the limits, working from the dimensions alone.
 * CheckImageLimits first has CheckImageSides test each side, then applies one of two bounds: the
 * megapixel limit when one is set, else the memory estimate from WorkingBytes. Each refusal is an
 * ImageError that begins with the file's name.
 */
#include "halvex/cli/image_limits.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "halvex/cli/cli_error.h"

namespace halvex::cli {

// Four-byte file pixels with an 8-bit world come to 4 + 8 + 20 + 4 = 36 bytes a pixel; eight-byte
// ones with a 16-bit world to 8 + 8 + 40 + 4 = 60. Both sides must be positive, since a negative
// one turns huge in the cast.
uint64_t WorkingBytes(int64_t width, int64_t height, int32_t world_channel_bytes,
                      int64_t file_pixel_bytes) {
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    const uint64_t world_pixel = 4u * static_cast<uint64_t>(world_channel_bytes);
    // The file's samples, our RGBA copy, five worlds, four bytes of distance.
    const uint64_t per_pixel =
        static_cast<uint64_t>(std::max<int64_t>(file_pixel_bytes, 0)) + 8 + 5 * world_pixel + 4;
    // Saturates rather than wraps, so that an enormous image cannot look small. The divisor is at
    // least 12, never zero.
    return pixels > UINT64_MAX / per_pixel ? UINT64_MAX : pixels * per_pixel;
}

void CheckImageSides(const std::string& file, int64_t width, int64_t height,
                     const ImageLimits& limits) {
    // The buffer holds just the numbers and fixed words; the file name is joined outside it, so a
    // long path is not cut.
    char text[256];
    if (width <= 0 || height <= 0) {
        std::snprintf(text, sizeof text, "%lld x %lld pixels is not an image size",
                      static_cast<long long>(width), static_cast<long long>(height));
        throw ImageError(file + ": " + text);
    }
    if (width > limits.max_side || height > limits.max_side) {
        std::snprintf(text, sizeof text,
                      "%lld x %lld pixels is more than the limit of %lld pixels a side",
                      static_cast<long long>(width), static_cast<long long>(height),
                      static_cast<long long>(limits.max_side));
        throw ImageError(file + ": " + text);
    }
}

void CheckImageLimits(const std::string& file, int64_t width, int64_t height,
                      int32_t world_channel_bytes, const ImageLimits& limits,
                      int64_t file_pixel_bytes) {
    CheckImageSides(file, width, height, limits);
    char text[256];
    // Computed in double, which cannot overflow as an integer product could: 1920 x 1080 gives
    // 2.0736.
    const double megapixels = static_cast<double>(width) * static_cast<double>(height) / 1e6;
    if (limits.max_megapixels > 0.0) {
        if (megapixels > limits.max_megapixels) {
            std::snprintf(text, sizeof text,
                          "%lld x %lld pixels (%.1f megapixels) is more than --max-megapixels %g",
                          static_cast<long long>(width), static_cast<long long>(height), megapixels,
                          limits.max_megapixels);
            throw ImageError(file + ": " + text);
        }
        // A megapixel limit replaces the memory estimate instead of adding to it, which is how the
        // option can raise the limit. The limit on each side still holds.
        return;
    }
    const uint64_t bytes = WorkingBytes(width, height, world_channel_bytes, file_pixel_bytes);
    if (bytes > limits.max_working_bytes) {
        std::snprintf(text, sizeof text,
                      "%lld x %lld pixels would need %.1f GiB of working memory, more than the "
                      "limit of %.1f GiB (raise it with --max-megapixels)",
                      static_cast<long long>(width), static_cast<long long>(height),
                      static_cast<double>(bytes) / 1073741824.0,
                      static_cast<double>(limits.max_working_bytes) / 1073741824.0);
        throw ImageError(file + ": " + text);
    }
}

}  // namespace halvex::cli
