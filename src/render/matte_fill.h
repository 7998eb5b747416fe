// Clearing and filling worlds: the region map before it is built, the mask scratch before
// each path is drawn into it.
#pragma once

#include <cstdint>

#include "host/records.h"
#include "render/matte_row.h"

namespace halvex {

// The value to write, 0 or the full value; the 16-bit member takes it as a 16-bit channel
// value, the 8-bit member as an 8-bit one.
struct ValueRecord {
    int32_t value = 0;
};

// All four channels = the record's value. No source.
template <class P>
HostError FillPixel(const ValueRecord& value, int32_t x, int32_t y, const P* no_source,
                    P* destination);

// Alpha = the record's value; colour untouched. No source.
template <class P>
HostError FillAlpha(const ValueRecord& value, int32_t x, int32_t y, const P* no_source,
                    P* destination);

HALVEX_DECLARE_MATTE_RULE(FillPixel, ValueRecord)
HALVEX_DECLARE_MATTE_RULE(FillAlpha, ValueRecord)

}  // namespace halvex
