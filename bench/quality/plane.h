// A one-channel float image: the common currency of the quality tools.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace halvex::quality {

struct Plane {
    int width = 0;
    int height = 0;
    std::vector<float> values;  // row-major, 0 … 1

    std::size_t size() const { return values.size(); }
};

// Reads the first channel of any image OpenImageIO can read, scaled so that the file's full
// value is 1: ground truth stored as grey RGB, palette trimaps and one-channel mattes alike.
// Throws std::runtime_error naming the file.
Plane read_first_channel(const std::string& path);

// Writes a one-channel 16-bit PNG, so that a float matte keeps more precision than the
// 1/255 steps of the images it is compared with. Values outside 0 … 1 are clamped, as any
// integer image file would. Throws std::runtime_error naming the file.
void write_matte(const std::string& path, const Plane& matte);

}  // namespace halvex::quality
