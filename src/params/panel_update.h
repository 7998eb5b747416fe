// The panel update command: enables the controls that matter for the chosen paths.
#pragma once

#include "host/records.h"

namespace halvex {

HostError UpdateParamsUi(HostInData* in_data, HostOutData* out_data, ParamDef* params[],
                         World* output);

}  // namespace halvex
