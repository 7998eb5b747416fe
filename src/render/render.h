// The render command: one frame from the paths and the parameter values.
#pragma once

#include "host/records.h"

namespace halvex {

HostError Render(HostInData* in_data, HostOutData* out_data, ParamDef* params[], World* output);

}  // namespace halvex
