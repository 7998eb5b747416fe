#include "world_canaries.h"

#include <cstring>

namespace halvex::runtime::detail {

void FillSlack(uint8_t* slack, std::size_t slack_bytes) {
    std::memset(slack, kSlackCanary, slack_bytes);
}

std::optional<std::string> FindChangedGuardBytes(const WorldShape& shape, const uint8_t* slack,
                                                 std::size_t slack_bytes, const uint8_t* rows) {
    int64_t changed = 0;
    std::string first;
    auto note = [&](std::string where) {
        if (changed++ == 0) first = std::move(where);
    };

    for (std::size_t i = 0; i < slack_bytes; ++i) {
        if (slack[i] != kSlackCanary) {
            note("byte offset -" + std::to_string(slack_bytes - i) + " from its first pixel");
        }
    }
    const int64_t pixels = shape.pixel_bytes_per_row();
    for (int32_t y = 0; y < shape.height; ++y) {
        const uint8_t* row = rows + y * shape.row_bytes;
        for (int64_t k = pixels; k < shape.row_bytes; ++k) {
            if (row[k] != 0) {
                note("row " + std::to_string(y) + ", byte offset " + std::to_string(k) +
                     " (padding past its " + std::to_string(pixels) + " bytes of pixels)");
            }
        }
    }
    // The byte an empty world is given for an address of its own belongs to no pixel.
    const int64_t rows_end = shape.row_bytes * shape.height;
    for (int64_t k = rows_end; k < shape.bytes(); ++k) {
        if (rows[k] != 0) {
            note("byte offset " + std::to_string(k - rows_end) + " past the end of its last row");
        }
    }

    if (changed == 0) return std::nullopt;
    return "world guard: a write outside the " + Describe(shape) + " changed " + first + "; " +
           std::to_string(changed) + " guard byte" + (changed == 1 ? "" : "s") + " changed in all";
}

}  // namespace halvex::runtime::detail
