#include "band_error.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace halvex::quality {

namespace {

std::string size_text(const Plane& plane) {
    return std::to_string(plane.width) + "x" + std::to_string(plane.height);
}

}  // namespace

BandError band_error(const Plane& alpha, const Plane& truth, const Plane& trimap) {
    for (const Plane* other : {&truth, &trimap}) {
        if (other->width != alpha.width || other->height != alpha.height) {
            throw std::invalid_argument("sizes differ: matte " + size_text(alpha) +
                                        ", ground truth " + size_text(truth) + ", trimap " +
                                        size_text(trimap));
        }
    }
    // Sums in double: a band of a few hundred thousand pixels would lose digits in float.
    double absolute_sum = 0;
    double squared_sum = 0;
    BandError error;
    for (std::size_t i = 0; i < alpha.size(); ++i) {
        if (!is_unknown(trimap.values[i])) continue;
        const double difference = double(alpha.values[i]) - double(truth.values[i]);
        absolute_sum += std::fabs(difference);
        squared_sum += difference * difference;
        ++error.band_pixels;
    }
    error.sad = absolute_sum / 1000.0;
    error.mse = error.band_pixels ? squared_sum / double(error.band_pixels) : 0.0;
    return error;
}

}  // namespace halvex::quality
