// The host's Gaussian kernel: 2r + 1 weights in 16.16 by the host's formula.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/host.h"

namespace halvex::runtime {
namespace {

struct Kernel {
    HostError error = 0;
    int32_t diameter = 0;
    std::vector<uint32_t> weights;
};

// Asks for the kernel as the effect does: flags 3, multiplier 1.0, capacity 2r + 1 (or the one
// given), memory filled with a marker so that unwritten weights show.
Kernel Ask(double radius, int32_t capacity) {
    Host host;
    CallRecords call(host, {});
    Kernel kernel;
    kernel.diameter = capacity;
    kernel.weights.assign(static_cast<std::size_t>(capacity) + 2, 0xDEADBEEFu);
    kernel.error = call.in.utils->gaussian_kernel(call.in.effect_ref, radius, 3, 1.0,
                                                  &kernel.diameter, kernel.weights.data());
    return kernel;
}

TEST(GaussianKernel, RadiusThreeGivesSevenSymmetricWeightsSummingToOne) {
    const Kernel kernel = Ask(3.0, 7);
    ASSERT_EQ(kernel.error, kHostErrorNone);
    EXPECT_EQ(kernel.diameter, 7);
    // sigma = 1: g = exp(-4.5), exp(-2), exp(-0.5), 1, ... over their sum 2.5059...
    const std::vector<uint32_t> expected = {291,  3539, 15862,       26152,      15862,
                                            3539, 291,  0xDEADBEEFu, 0xDEADBEEFu};
    EXPECT_EQ(kernel.weights, expected);
    const uint64_t sum =
        std::accumulate(kernel.weights.begin(), kernel.weights.begin() + 7, uint64_t{0});
    EXPECT_NEAR(static_cast<double>(sum), 65536.0, 8.0);
}

TEST(GaussianKernel, WorkedRadii) {
    struct Case {
        double radius;
        std::vector<uint32_t> weights;
    };
    const std::vector<Case> cases = {
        {0.0, {65536}},
        {-2.0, {65536}},
        {1.0, {712, 64112, 712}},
        {0.5, {0, 65536, 0}},                // r = ceil(0.5) = 1
        {1.5, {17, 6976, 51549, 6976, 17}},  // r = 2, sigma = 0.5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        const auto size = static_cast<int32_t>(c.weights.size());
        Kernel kernel = Ask(c.radius, size);
        ASSERT_EQ(kernel.error, kHostErrorNone);
        EXPECT_EQ(kernel.diameter, size);
        kernel.weights.resize(c.weights.size());
        EXPECT_EQ(kernel.weights, c.weights);
    }
}

TEST(GaussianKernel, RefusesWhatWouldOverrunTheMemory) {
    // Radius 3 needs seven weights; six would be written past the caller's block.
    const Kernel small = Ask(3.0, 6);
    EXPECT_EQ(small.error, kHostErrorBadCallbackParameter);
    EXPECT_EQ(small.weights, std::vector<uint32_t>(8, 0xDEADBEEFu));
    EXPECT_EQ(Ask(std::nan(""), 7).error, kHostErrorBadCallbackParameter);
    EXPECT_EQ(Ask(1e300, 7).error, kHostErrorBadCallbackParameter);
}

}  // namespace
}  // namespace halvex::runtime
