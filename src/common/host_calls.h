// Thin typed wrappers over the host's utility callbacks, picking the 8-bit or 16-bit form
// from the pixel type.
#pragma once

#include <cstdint>

#include "common/pixel_traits.h"
#include "host/records.h"

namespace halvex {

// Three 32-bit integers handed by address to every stage of a render.
struct ProgressRecord {
    int32_t base = 0;
    int32_t total = 0;
    int32_t increment = 0;
};

template <class P>
using PixelFunc = HostError (*)(void* refcon, int32_t x, int32_t y, P* source, P* destination);

template <class P>
inline HostError Iterate(HostInData* in_data, const ProgressRecord& progress, World* source,
                         const HostRect* area, void* refcon, PixelFunc<P> func,
                         World* destination) {
    if constexpr (PixelTraits<P>::kDeep) {
        return in_data->utils->iterate16(in_data, progress.base, progress.total, source, area,
                                         refcon, func, destination);
    } else {
        return in_data->utils->iterate8(in_data, progress.base, progress.total, source, area,
                                        refcon, func, destination);
    }
}

template <class P>
inline HostError PixelAddress(HostInData* in_data, World* world, P** address) {
    if constexpr (PixelTraits<P>::kDeep) {
        return in_data->utils->pixel_address16(world, nullptr, address);
    } else {
        return in_data->utils->pixel_address8(world, nullptr, address);
    }
}

}  // namespace halvex
