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

template HostError FillPixel<Pixel8>(void*, int32_t, int32_t, Pixel8*, Pixel8*);
template HostError FillPixel<Pixel16>(void*, int32_t, int32_t, Pixel16*, Pixel16*);
template HostError FillAlpha<Pixel8>(void*, int32_t, int32_t, Pixel8*, Pixel8*);
template HostError FillAlpha<Pixel16>(void*, int32_t, int32_t, Pixel16*, Pixel16*);

}  // namespace halvex
