#include "render/matte_fill.h"

#include "common/pixel_traits.h"

namespace halvex {

template <class P>
HostError FillPixel(const ValueRecord& record, int32_t, int32_t, const P*, P* destination) {
    using Channel = typename PixelTraits<P>::Channel;
    const auto value = static_cast<Channel>(record.value);
    destination->alpha = value;
    destination->red = value;
    destination->green = value;
    destination->blue = value;
    return kHostErrorNone;
}

template <class P>
HostError FillAlpha(const ValueRecord& record, int32_t, int32_t, const P*, P* destination) {
    using Channel = typename PixelTraits<P>::Channel;
    destination->alpha = static_cast<Channel>(record.value);
    return kHostErrorNone;
}

HALVEX_INSTANTIATE_MATTE_RULE(FillPixel, ValueRecord)
HALVEX_INSTANTIATE_MATTE_RULE(FillAlpha, ValueRecord)

}  // namespace halvex
