#include "refine/window_pass.h"

#include <algorithm>

#include "common/pixel_traits.h"

namespace halvex {
namespace {

template <class P, Extreme E>
struct ExtremeOf {
    // The minimum starts from the value the effect writes as opaque, not from 32768.
    static constexpr int32_t kStart = E == Extreme::kMaximum ? 0 : PixelTraits<P>::kFull;

    static int32_t Of(int32_t a, int32_t b) {
        return E == Extreme::kMaximum ? std::max(a, b) : std::min(a, b);
    }
};

}  // namespace

template <class P, PassDirection D, Extreme E>
HostError WindowPixel(void* window_record, int32_t x, int32_t y, P* source, P* destination) {
    using Pick = ExtremeOf<P, E>;
    using Channel = typename PixelTraits<P>::Channel;
    const auto& record = *static_cast<const WindowRecord*>(window_record);
    const int64_t p = PositionAlong<D>(x, y);
    const int64_t last = int64_t{record.count} - 1;
    const int64_t lo = std::max<int64_t>(0, p - record.radius);
    const int64_t hi = std::min<int64_t>(p + record.radius, last);
    const std::ptrdiff_t step = StepAlong<D, P>(record.stride);
    const P* origin = source;
    auto alpha_at = [&](int64_t i) -> int32_t { return StepBytes(origin, (i - p) * step)->alpha; };

    int32_t m = Pick::kStart;
    const P* pixel = StepBytes(origin, (lo - p) * step);
    for (int64_t i = lo; i <= hi; ++i, pixel = StepBytes(pixel, step)) {
        m = Pick::Of(m, pixel->alpha);
    }
    int32_t result = m;
    if (record.fraction > 0.0) {
        // The one-pixel-wider window adds only the neighbours that lie inside the image.
        int32_t wider = m;
        const int64_t before = p - record.radius - 1;
        const int64_t after = p + record.radius + 1;
        if (before >= 0) wider = Pick::Of(wider, alpha_at(before));
        if (after <= last) wider = Pick::Of(wider, alpha_at(after));
        const double f = record.fraction;
        result = static_cast<int32_t>((1.0 - f) * m + f * wider + 0.5);
    }
    destination->alpha = static_cast<Channel>(result);
    return kHostErrorNone;
}

#define HALVEX_WINDOW_PIXEL(P, D, E)                                                             \
    template HostError WindowPixel<P, PassDirection::D, Extreme::E>(void*, int32_t, int32_t, P*, \
                                                                    P*);
HALVEX_WINDOW_PIXEL(Pixel8, kHorizontal, kMinimum)
HALVEX_WINDOW_PIXEL(Pixel8, kHorizontal, kMaximum)
HALVEX_WINDOW_PIXEL(Pixel8, kVertical, kMinimum)
HALVEX_WINDOW_PIXEL(Pixel8, kVertical, kMaximum)
HALVEX_WINDOW_PIXEL(Pixel16, kHorizontal, kMinimum)
HALVEX_WINDOW_PIXEL(Pixel16, kHorizontal, kMaximum)
HALVEX_WINDOW_PIXEL(Pixel16, kVertical, kMinimum)
HALVEX_WINDOW_PIXEL(Pixel16, kVertical, kMaximum)
#undef HALVEX_WINDOW_PIXEL

}  // namespace halvex
