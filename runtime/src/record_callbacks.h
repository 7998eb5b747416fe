// The callbacks HostInData carries directly: adding a parameter, the abort check, progress.
#pragma once

#include "host/records.h"

namespace halvex::runtime::detail {

// Index -1 (or the next free index) appends a copy of def to the call's parameter list.
HostError AddParam(HostEffectRef effect_ref, int32_t index, const ParamDef* def);
// 0 while the user has not cancelled; see Host::AbortAfter.
HostError AbortCheck(HostEffectRef effect_ref);
// Records base and total; answers the cancel code once the host is cancelled.
HostError Progress(HostEffectRef effect_ref, int32_t base, int32_t total);

}  // namespace halvex::runtime::detail
