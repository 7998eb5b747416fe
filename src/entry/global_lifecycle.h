// Global setup and setdown: GlobalData and the loaded string table live between the two.
#pragma once

#include "host/records.h"

namespace halvex {

// Loads the string table into a new GlobalData and tells the host what the effect can do.
// On failure nothing is kept, the message "Halvex Key could not be initialized." is shown and
// the host's code (or 4 when the host has no memory for the handle) is returned.
HostError GlobalSetup(HostInData* in_data, HostOutData* out_data);

// Releases the string table and GlobalData. Without GlobalData there is nothing to release:
// it returns 0 and touches nothing.
HostError GlobalSetdown(HostInData* in_data, HostOutData* out_data);

}  // namespace halvex
