// One-dimensional Gaussian weights in 16.16: the host's kernel service.
#pragma once

#include <cstdint>
#include <vector>

#include "host/types.h"

namespace halvex::runtime::detail {

// For r = ceil(radius), sigma = radius / 3: 2r + 1 weights
// floor(65536 * g_i / sum + 0.5) with g_i = exp(-(i - r)^2 / (2 sigma^2)), the sum taken from
// i = 0 upwards in double. A radius of 0 or below gives the single weight 65536.
std::vector<uint32_t> GaussianWeights(double radius);

// Writes GaussianWeights(radius) into kernel and their count into *diameter, which comes in
// as the kernel's capacity. flags and multiplier are accepted as the effect passes them (3,
// 1.0) and do not change the weights. A capacity below 2r + 1, or a radius that is not a
// finite number small enough to allocate, is refused with kHostErrorBadCallbackParameter.
HostError GaussianKernel(HostEffectRef effect_ref, double radius, int32_t flags, double multiplier,
                         int32_t* diameter, uint32_t* kernel);

}  // namespace halvex::runtime::detail
