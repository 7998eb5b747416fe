// The pass-through copy: the input layer's pixels unchanged, 16-bit values of 32768 included.
#pragma once

#include <cstdint>

#include "host/records.h"

namespace halvex {

// Destination = source, all four channels. No record.
template <class P>
HostError CopyPixel(void* no_record, int32_t x, int32_t y, P* source, P* destination);

extern template HostError CopyPixel<Pixel8>(void*, int32_t, int32_t, Pixel8*, Pixel8*);
extern template HostError CopyPixel<Pixel16>(void*, int32_t, int32_t, Pixel16*, Pixel16*);

}  // namespace halvex
