#include "render/matte_fill.h"

#include "common/pixel_traits.h"

namespace halvex {

template <class P>
HostError FillPixel(void* value_record, int32_t, int32_t, P*, P* destination) {
    using Channel = typename PixelTraits<P>::Channel;
    const auto value = static_cast<Channel>(static_cast<const ValueRecord*>(value_record)->value);
    destination->alpha = value;
    destination->red = value;
    destination->green = value;
    destination->blue = value;
    return kHostErrorNone;
}

template <class P>
HostError FillAlpha(void* value_record, int32_t, int32_t, P*, P* destination) {
    using Channel = typename PixelTraits<P>::Channel;
    destination->alpha =
        static_cast<Channel>(static_cast<const ValueRecord*>(value_record)->value);
    return kHostErrorNone;
}

HALVEX_INSTANTIATE_MATTE_RULE(FillPixel)
HALVEX_INSTANTIATE_MATTE_RULE(FillAlpha)

}  // namespace halvex
