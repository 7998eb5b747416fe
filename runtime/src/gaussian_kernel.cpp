#include "gaussian_kernel.h"

#include <cmath>
#include <cstring>

#include "call_context.h"
#include "callback_boundary.h"

namespace halvex::runtime::detail {

namespace {
// Far beyond any blur the effect asks for, and small enough that 2r + 1 fits in 32 bits.
constexpr double kLargestRadius = 1 << 24;
}  // namespace

std::vector<uint32_t> GaussianWeights(double radius) {
    if (!(radius > 0.0)) return {65536u};
    const auto r = static_cast<int32_t>(std::ceil(radius));
    const double sigma = radius / 3.0;
    const double two_sigma_squared = 2.0 * sigma * sigma;
    std::vector<double> g(static_cast<std::size_t>(2 * r + 1));
    double sum = 0.0;
    for (int32_t i = 0; i <= 2 * r; ++i) {
        const double offset = static_cast<double>(i - r);
        g[static_cast<std::size_t>(i)] = std::exp(-(offset * offset) / two_sigma_squared);
        sum += g[static_cast<std::size_t>(i)];
    }
    std::vector<uint32_t> weights(g.size());
    for (std::size_t i = 0; i < g.size(); ++i) {
        weights[i] = static_cast<uint32_t>(std::floor(65536.0 * g[i] / sum + 0.5));
    }
    return weights;
}

HostError GaussianKernel(HostEffectRef effect_ref, double radius, int32_t /*flags*/,
                         double /*multiplier*/, int32_t* diameter, uint32_t* kernel) {
    return Guarded(StateOf(effect_ref), Operation::kGaussianKernel, [&](HostState&) {
        if (diameter == nullptr || kernel == nullptr || std::isnan(radius) ||
            radius > kLargestRadius) {
            return kRefused;
        }
        const std::vector<uint32_t> weights = GaussianWeights(radius);
        if (*diameter < 0 || static_cast<std::size_t>(*diameter) < weights.size()) {
            return kRefused;
        }
        std::memcpy(kernel, weights.data(), weights.size() * sizeof(uint32_t));
        *diameter = static_cast<int32_t>(weights.size());
        return kOk;
    });
}

}  // namespace halvex::runtime::detail
