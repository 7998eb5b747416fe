#include "refine/threshold_matte.h"

#include <cmath>

#include "common/pixel_traits.h"

namespace halvex {

template <class P>
HostError ThresholdPixel(void* threshold_record, int32_t, int32_t, P*, P* destination) {
    using Channel = typename PixelTraits<P>::Channel;
    const auto& record = *static_cast<const ThresholdRecord*>(threshold_record);
    const int32_t a = destination->alpha;
    // Opaque pixels stay as they are; at 16 bits that includes the host's 32768.
    if (a >= PixelTraits<P>::kFull) return kHostErrorNone;
    const auto d = static_cast<double>(a - record.level);
    const double e = std::exp(-d * record.steepness);
    destination->alpha = static_cast<Channel>(static_cast<int32_t>(a / (e + 1.0) + 0.5));
    return kHostErrorNone;
}

HostError ThresholdMatte(HostInData* in_data, ProgressRecord& progress, World* output,
                         int32_t level, double steepness) {
    return WithPixelType(*output, [&](auto pixel) -> HostError {
        using P = decltype(pixel);
        if (level < 1 || level > PixelTraits<P>::kFull) return kHostErrorNone;
        ThresholdRecord record{level, steepness};
        const HostError error =
            Iterate<P>(in_data, progress, nullptr, nullptr, &record, ThresholdPixel<P>, output);
        progress.base += progress.increment;
        return error;
    });
}

template HostError ThresholdPixel<Pixel8>(void*, int32_t, int32_t, Pixel8*, Pixel8*);
template HostError ThresholdPixel<Pixel16>(void*, int32_t, int32_t, Pixel16*, Pixel16*);

}  // namespace halvex
