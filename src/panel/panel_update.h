// The panel update command: enables the controls that matter for the chosen paths and greys
// out and folds the rest. No parameter value changes.
#pragma once

#include "host/records.h"

namespace halvex {

// "Single Mask Highlight Radius" is enabled exactly when the render would work from a single
// closed path; the "Brush Radius" and "Brush Pressure" of a cleanup group exactly when its
// "Path" names a path that exists now. The changes are made on copies that are handed to the
// host's parameter-utility service: the host's own records in params are never written.
// Returns the first error; the services are given back in every case.
HostError UpdateParamsUi(HostInData* in_data, HostOutData* out_data, ParamDef* params[],
                         World* output);

}  // namespace halvex
