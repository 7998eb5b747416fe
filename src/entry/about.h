// The about command: the effect's name, version and description in the return message.
#pragma once

#include "host/records.h"

namespace halvex {

// Formats string 0 with the version numbers into the return message; sets no output flag,
// since the host shows the buffer as the about text by itself.
HostError About(HostInData* in_data, HostOutData* out_data);

}  // namespace halvex
