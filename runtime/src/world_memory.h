// Pixel memory of the worlds a host makes, for its own API and for the effect's new_world.
#pragma once

#include "halvex/runtime/world.h"
#include "host/types.h"

namespace halvex::runtime::detail {

struct HostState;

// Fills world with a zeroed width x height world of that depth, rows padded by the host's
// row padding, and counts it. kHostErrorBadCallbackParameter for a negative size,
// kHostErrorOutOfMemory above the host's allocation limit or when memory is short.
HostError AllocateWorld(HostState& state, int32_t width, int32_t height, Depth depth,
                        bool made_by_effect, World& world);

// Frees a world this host made in the same way (made_by_effect must match) and clears the
// record. kHostErrorBadCallbackParameter for any other world.
HostError FreeWorld(HostState& state, World& world, bool made_by_effect);

}  // namespace halvex::runtime::detail
