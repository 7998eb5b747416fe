// The pass-through copy: the input layer's pixels unchanged, 16-bit values of 32768 included.
#pragma once

#include <cstdint>

#include "host/records.h"
#include "render/matte_row.h"

namespace halvex {

// Destination = source, all four channels.
template <class P>
HostError CopyPixel(const NoRecord&, int32_t x, int32_t y, const P* source, P* destination);

HALVEX_DECLARE_MATTE_RULE(CopyPixel, NoRecord)

}  // namespace halvex
