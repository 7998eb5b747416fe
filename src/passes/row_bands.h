// A frame's rows in bands of consecutive rows, each band one call of the host's iteration.
#pragma once

#include <cstdint>

namespace halvex {

// `count` bands of `band_rows` rows, the last taking the rows left over.
struct RowBands {
    int32_t rows = 0;  // of the image
    int32_t band_rows = 1;
    int32_t count = 0;

    int32_t Top(int32_t band) const { return band * band_rows; }
    int32_t End(int32_t band) const { return band + 1 == count ? rows : Top(band + 1); }
    int32_t BandOf(int32_t y) const { return y / band_rows < count ? y / band_rows : count - 1; }
};

}  // namespace halvex
