#include "render/matte_copy.h"

namespace halvex {

template <class P>
HostError CopyPixel(const NoRecord&, int32_t, int32_t, const P* source, P* destination) {
    *destination = *source;
    return kHostErrorNone;
}

HALVEX_INSTANTIATE_MATTE_RULE(CopyPixel, NoRecord)

}  // namespace halvex
