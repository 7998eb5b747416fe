// Parameter setup: declares the panel's parameters to the host, one definition at a time.
#pragma once

#include "host/records.h"

namespace halvex {

// Adds every parameter of the panel table in index order and reports the count (the input
// layer included). The first failing add ends setup and is returned; the count is then not
// written and the parameters already added stay.
HostError SetupParams(HostInData* in_data, HostOutData* out_data, ParamDef* params[],
                      World* output);

}  // namespace halvex
