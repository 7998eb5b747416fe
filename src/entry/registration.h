// How the effect announces itself to the host before any command: one registration call per
// effect in the module, through the callback the host hands to PluginDataEntryFunction.
#pragma once

#include "host/entry.h"

namespace halvex {

// Registers every effect of the module in order, stopping at the first non-zero result of
// the callback, which is returned unchanged. Returns 4 when the temporary list cannot be had.
HostError RegisterEffects(void* host, HostRegisterFunc register_entry);

}  // namespace halvex
