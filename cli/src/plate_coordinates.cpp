/*
 * Works out how far a plate's data window lies from its display window, and applies such an offset
 * to what is drawn over the plate. LayerOffset gives the distance between the two corners,
 * ShiftMasks subtracts an offset from mask points, and TrimapOffset chooses one by comparing a
 * trimap's size with both windows.
 */
#include "halvex/cli/plate_coordinates.h"

#include "halvex/cli/cli_error.h"

namespace halvex::cli {

runtime::Vec2 LayerOffset(const PlateWindows& windows) {
    // Cast before subtracting, so the difference is taken in double and cannot overflow an
    // integer. A data window at x 100 in a display window at x -20 gives 120.
    return {static_cast<double>(windows.x) - windows.display_x,
            static_cast<double>(windows.y) - windows.display_y};
}

std::vector<runtime::Mask> ShiftMasks(std::vector<runtime::Mask> masks, runtime::Vec2 offset) {
    if (offset.x == 0.0 && offset.y == 0.0) return masks;
    for (runtime::Mask& mask : masks) {
        for (runtime::MaskKey& key : mask.keys) {
            // Every key's shape moves by the same amount: with an offset of 120, a vertex at x 150
            // lands at 30.
            for (runtime::MaskVertex& vertex : key.shape.vertices) {
                vertex.point.x -= offset.x;
                vertex.point.y -= offset.y;
            }
        }
    }
    return masks;
}

runtime::Vec2 TrimapOffset(const std::string& trimap_file, int32_t width, int32_t height,
                           const PlateWindows& windows) {
    // Tested first, so a trimap whose size fits both windows gets no offset.
    if (width == windows.width && height == windows.height) return {0.0, 0.0};
    if (width == windows.display_width && height == windows.display_height)
        return LayerOffset(windows);
    std::string sizes =
        "the input " + std::to_string(windows.width) + " x " + std::to_string(windows.height);
    if (!windows.data_is_display()) {
        sizes = "the input's data window " + std::to_string(windows.width) + " x " +
                std::to_string(windows.height) + " and its display window " +
                std::to_string(windows.display_width) + " x " +
                std::to_string(windows.display_height);
    }
    throw BadInput(trimap_file + ": the trimap is " + std::to_string(width) + " x " +
                   std::to_string(height) + " pixels, " + sizes);
}

}  // namespace halvex::cli
