// Image files through OpenImageIO. 8-bit files become 8-bit images, everything deeper 16-bit
// ones; alpha follows each format's convention (straight in PNG, associated in EXR and TIFF
// unless the file says otherwise) and is converted to the straight colour the effect works on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "halvex/cli/host_image.h"
#include "halvex/cli/image_limits.h"

namespace halvex::cli {

// Throws CliError (image error) naming the file: missing, unreadable, corrupt, truncated or
// beyond the limits (checked before any pixel memory is taken).
HostImage ReadImageFile(const std::string& path, const ImageLimits& limits);

// A trimap's classes: 0 background, 1 unknown, 2 foreground.
struct TrimapImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> classes;  // width * height
};
struct TrimapLevels;
// A trimap file's colour channels split by levels (see trimap_levels.h).
TrimapImage ReadTrimapFile(const std::string& path, const ImageLimits& limits, const TrimapLevels& levels);

// Fails early, before a render, when OpenImageIO has no writer for the file's name.
void CheckImageWritable(const std::string& path);

enum class WriteWhat { kImage, kMatteOnly };

// Writes to a temporary name beside path and renames it on success, so that a failed write
// leaves no partial file. Throws CliError (image error) naming the file.
void WriteImageFile(const std::string& path, const HostImage& image, WriteWhat what);

}  // namespace halvex::cli
