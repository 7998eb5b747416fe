// The multiply-and-shift division of the weighted means: it must give the truncated quotient
// of every 32-bit dividend, since a pass's sums are unsigned 32-bit and wrap. Proved over
// every dividend for a few divisors, and over the dividends where a quotient steps (and
// random ones) for every divisor up to 200 000, every weight sum that a clipped window of
// the host's Gaussian kernels (radius 1 to 100) can have, and divisors up to 2^32 − 1.
#include "passes/exact_divisor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/host.h"

namespace halvex {
namespace {

constexpr uint64_t kDividends = uint64_t{1} << 32;
constexpr uint32_t kLargest = std::numeric_limits<uint32_t>::max();

// The dividends in [begin, end) whose quotient is wrong: q is right when q·d <= n < q·d + d.
uint64_t WrongQuotients(uint32_t d, uint64_t begin, uint64_t end) {
    const ExactDivisor divisor(d);
    uint64_t wrong = 0;
    for (uint64_t n = begin; n < end; ++n) {
        const uint64_t q = divisor.Quotient(static_cast<uint32_t>(n));
        wrong += n - q * d >= d ? 1 : 0;  // unsigned: q·d > n wraps to a huge remainder
    }
    return wrong;
}

// Every weight sum of a clipped window (first tap <= r <= last tap) of the host's kernels.
std::set<uint32_t> GaussianWindowSums() {
    runtime::Host host{{.threads = 1}};
    runtime::CallRecords call{host, {}};
    std::set<uint32_t> sums;
    for (int32_t r = 1; r <= 100; ++r) {
        std::vector<uint32_t> weights(static_cast<size_t>(2 * r + 1));
        int32_t diameter = 2 * r + 1;
        EXPECT_EQ(call.in.utils->gaussian_kernel(call.in.effect_ref, r, 3, 1.0, &diameter,
                                                 weights.data()),
                  kHostErrorNone);
        for (int32_t first = 0; first <= r; ++first) {
            uint32_t sum = 0;
            for (int32_t tap = first; tap < r; ++tap) sum += weights[static_cast<size_t>(tap)];
            for (int32_t last = r; last <= 2 * r; ++last) {
                sum += weights[static_cast<size_t>(last)];
                sums.insert(sum);
            }
        }
    }
    return sums;
}

// The dividends around each of the first and the last quotient steps, and random ones.
void ExpectQuotientsAround(uint32_t d, std::mt19937& random) {
    const ExactDivisor divisor(d);
    const uint64_t top = uint64_t{kLargest} / d * d;
    std::vector<uint64_t> dividends{
        0, 1, d - uint64_t{1}, d, d + uint64_t{1}, 2 * uint64_t{d}, top - 1, top, kLargest};
    for (int i = 0; i < 16; ++i) dividends.push_back(random());
    for (const uint64_t n : dividends) {
        if (n > kLargest) continue;
        const auto n32 = static_cast<uint32_t>(n);
        ASSERT_EQ(divisor.Quotient(n32), n32 / d) << n << " / " << d;
    }
}

// A divisor that needs the 33-bit multiplier (7), the one past 2^16, and the largest and
// smallest weight sums of the host's kernels: every dividend, on all cores.
TEST(ExactDivisor, EveryDividend) {
    const std::set<uint32_t> gaussian = GaussianWindowSums();
    const uint32_t divisors[] = {7, 65537, *gaussian.begin(), *gaussian.rbegin()};
    const uint64_t threads = std::max(1u, std::thread::hardware_concurrency());
    for (const uint32_t d : divisors) {
        std::atomic<uint64_t> wrong{0};
        std::vector<std::thread> workers;
        for (uint64_t t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                wrong +=
                    WrongQuotients(d, kDividends * t / threads, kDividends * (t + 1) / threads);
            });
        }
        for (std::thread& worker : workers) worker.join();
        EXPECT_EQ(wrong.load(), 0u) << d;
    }
}

TEST(ExactDivisor, EveryDivisorUpTo200000) {
    std::mt19937 random(2024);
    for (uint32_t d = 1; d <= 200000; ++d) ExpectQuotientsAround(d, random);
}

// A window's weight sum is at most 65536 + (2r + 1) / 2 (each weight is rounded to nearest),
// at least its centre weight; the passes rely on it being exact whatever it is.
TEST(ExactDivisor, EveryWeightSumOfTheHostsKernels) {
    std::mt19937 random(7);
    const std::set<uint32_t> sums = GaussianWindowSums();
    EXPECT_LE(*sums.rbegin(), 65536u + 100u);
    for (const uint32_t d : sums) ExpectQuotientsAround(d, random);
}

TEST(ExactDivisor, LargeDivisors) {
    std::mt19937 random(11);
    for (const uint32_t d : {uint32_t{1} << 31, (uint32_t{1} << 31) - 1, (uint32_t{1} << 31) + 1,
                             kLargest - 1, kLargest}) {
        ExpectQuotientsAround(d, random);
    }
    for (int i = 0; i < 100000; ++i) ExpectQuotientsAround(std::max<uint32_t>(1, random()), random);
}

}  // namespace
}  // namespace halvex
