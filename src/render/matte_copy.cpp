#include "render/matte_copy.h"

namespace halvex {

template <class P>
HostError CopyPixel(void*, int32_t, int32_t, P* source, P* destination) {
    *destination = *source;
    return kHostErrorNone;
}

HALVEX_INSTANTIATE_MATTE_RULE(CopyPixel)

}  // namespace halvex
