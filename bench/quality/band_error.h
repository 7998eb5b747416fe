// The benchmark's error measures, taken over the unknown band of a trimap only: pixels the
// trimap marks as certain are given to every keyer and say nothing about it.
#pragma once

#include <cstddef>

#include "plane.h"

namespace halvex::quality {

struct BandError {
    double sad = 0;  // sum of |alpha - truth| over the band, divided by 1000
    double mse = 0;  // mean of (alpha - truth)^2 over the band; 0 for an empty band
    std::size_t band_pixels = 0;
};

// A trimap pixel is unknown when it is neither background (0) nor foreground (full value).
inline bool is_unknown(float trimap_value) { return trimap_value > 0.0f && trimap_value < 1.0f; }

// Throws std::invalid_argument when the three planes differ in size.
BandError band_error(const Plane& alpha, const Plane& truth, const Plane& trimap);

}  // namespace halvex::quality
