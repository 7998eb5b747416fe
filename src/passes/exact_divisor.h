// Truncated unsigned 32-bit division by a divisor that stays the same for many dividends, done
// as a multiply and shifts. A weighted mean divides every pixel of a row by the same weight sum,
// and a hardware division costs more than the whole weighted sum of a small window; the
// multiply also vectorises, which the division does not.
#pragma once

#include <bit>
#include <cstdint>

namespace halvex {

// floor(n / d) for every 32-bit n and every divisor d from 1 to 2^32 − 1 (Granlund and
// Montgomery, "Division by invariant integers using multiplication", 1994). With
// l = ceil(log2 d) and m = ceil(2^(32+l) / d), m·d exceeds 2^(32+l) by less than d ≤ 2^l, so
// m·n / 2^(32+l) lies in [n/d, n/d + 1/d) and its floor is floor(n / d). m needs 33 bits: it
// is kept as 2^32 + low, so that floor(m·n / 2^(32+l)) = floor((n + t) / 2^l) with
// t = floor(low·n / 2^32) ≤ n. n + t may not fit 32 bits, but t + floor((n − t) / 2) is
// floor((n + t) / 2) and does: every step but the one multiply stays in 32-bit lanes, which
// is what lets a loop of quotients vectorise well. d = 1 (l = 0, low = 0) skips the halving.
class ExactDivisor {
public:
    // d must not be 0.
    explicit ExactDivisor(uint32_t d)
        : low_(MultiplierLow(d, Log2Ceiling(d))),
          halving_(Log2Ceiling(d) > 0 ? 1 : 0),
          shift_(Log2Ceiling(d) > 0 ? Log2Ceiling(d) - 1 : 0) {}

    uint32_t Quotient(uint32_t n) const {
        const auto t = static_cast<uint32_t>((uint64_t{n} * low_) >> 32);
        return (t + ((n - t) >> halving_)) >> shift_;
    }

private:
    static uint32_t Log2Ceiling(uint32_t d) { return static_cast<uint32_t>(std::bit_width(d - 1)); }

    // ceil(2^(32+l) / d) − 2^32 = ceil(2^32 (2^l − d) / d); 2^l − d < d, so it is below 2^32.
    static uint32_t MultiplierLow(uint32_t d, uint32_t l) {
        const uint64_t excess = ((uint64_t{1} << l) - d) << 32;
        return static_cast<uint32_t>(excess / d + (excess % d != 0 ? 1 : 0));
    }

    uint32_t low_;
    uint32_t halving_;  // 1, or 0 for d = 1
    uint32_t shift_;    // l − 1, or 0 for d = 1
};

}  // namespace halvex
