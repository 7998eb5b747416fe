// How a trimap's values split into background, unknown and foreground: by two levels on the
// 0 .. 255 scale whatever the file's depth, so that trimaps that were resampled or compressed
// (250 for foreground, 5 for background) read as they were meant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "halvex/cli/image_files.h"

namespace halvex::cli {

// At or below low: background; at or above high: foreground; between: unknown.
struct TrimapLevels {
    double low = 0.0;
    double high = 255.0;
};

// "LOW,HIGH": two numbers in 0 .. 255, LOW below HIGH. Throws CliError (bad input) naming
// --trimap-levels.
TrimapLevels ParseTrimapLevels(const std::string& text);

// 0 background, 1 unknown, 2 foreground, for a value read as 0 .. 1.
uint8_t TrimapClass(float value, const TrimapLevels& levels);

// The classes of a trimap from its colour channels (one plane for a grey file, values 0 .. 1).
// A colour trimap is taken only where its channels agree on every pixel's class; otherwise
// CliError (bad input) names the first pixel where they do not.
TrimapImage ClassifyTrimap(const std::string& path, int32_t width, int32_t height,
                           const std::vector<std::vector<float>>& planes,
                           const TrimapLevels& levels);

}  // namespace halvex::cli
