// Mixing two worlds into a third with a fixed-point weight.
#pragma once

#include <cstdint>

#include "host/types.h"

namespace halvex::runtime::detail {

struct HostState;

// Every channel: destination = (first * (65536 - weight) + second * weight + 32768) >> 16, in
// 64-bit integers. The three worlds must have the same size and depth and weight must lie in
// 0 .. 65536, else kHostErrorBadCallbackParameter and nothing is written. destination may be
// first or second itself. Rows are blended on the host's threads.
HostError BlendWorlds(HostState& state, const World& first, const World& second, int32_t weight,
                      World& destination);

}  // namespace halvex::runtime::detail
