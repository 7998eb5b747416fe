// Paths are drawn in the display window's pixel coordinates, as compositors draw them; the
// effect keys the data window's pixels, whose pixel (0, 0) lies at the data window's origin.
#pragma once

#include <string>
#include <vector>

#include "halvex/cli/image_files.h"
#include "halvex/runtime/mask.h"

namespace halvex::cli {

// Where a display-window point lies on the layer the effect keys: p - (x - display_x, ...).
runtime::Vec2 LayerOffset(const PlateWindows& windows);

// Every vertex moved by -offset (tangents are relative and stay).
std::vector<runtime::Mask> ShiftMasks(std::vector<runtime::Mask> masks, runtime::Vec2 offset);

// A trimap is the size of the data window (its pixels are the layer's) or of the display window
// (placed like the paths); returns the offset its traced masks need. Throws CliError (bad
// input) naming the trimap when it is neither.
runtime::Vec2 TrimapOffset(const std::string& trimap_file, int32_t width, int32_t height,
                           const PlateWindows& windows);

}  // namespace halvex::cli
