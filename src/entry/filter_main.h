// The command entry point: answers about, global setup and setdown itself and hands parameter
// setup, render and the panel update to their handlers.
#pragma once

#include <cstdint>

#include "host/records.h"

namespace halvex {

// Commands compare as unsigned, so a negative command is just a large unknown one: every
// command without a handler succeeds and touches nothing.
HostError DispatchCommand(uint32_t command, HostInData* in_data, HostOutData* out_data,
                          ParamDef* params[], World* output);

}  // namespace halvex
