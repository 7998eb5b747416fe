// The table of utility callbacks every HostInData carries.
#pragma once

#include "host/records.h"

namespace halvex::runtime::detail {

const HostUtilityCallbacks& UtilityCallbacks();

}  // namespace halvex::runtime::detail
