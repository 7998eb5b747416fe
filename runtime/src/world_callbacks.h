// The effect's own worlds (new and dispose) and the pixel address of any world.
#pragma once

#include "host/types.h"

namespace halvex::runtime::detail {

// flags kNewWorldFlagDeep gives 16 bits per channel, anything else 8.
HostError NewWorld(HostEffectRef effect_ref, int32_t width, int32_t height, uint32_t flags,
                   World* world);
// Only worlds made by NewWorld; the host's own worlds are refused.
HostError DisposeWorld(HostEffectRef effect_ref, World* world);

// *address = the world's first pixel; the world's depth must match, reserved must be null.
HostError PixelAddress8(World* world, const void* reserved, Pixel8** address);
HostError PixelAddress16(World* world, const void* reserved, Pixel16** address);

}  // namespace halvex::runtime::detail
