#include "render/matte_copy.h"

namespace halvex {

template <class P>
HostError CopyPixel(void*, int32_t, int32_t, P* source, P* destination) {
    *destination = *source;
    return kHostErrorNone;
}

template HostError CopyPixel<Pixel8>(void*, int32_t, int32_t, Pixel8*, Pixel8*);
template HostError CopyPixel<Pixel16>(void*, int32_t, int32_t, Pixel16*, Pixel16*);

}  // namespace halvex
