// Asking the host about a path's segments.
#pragma once

#include <cstdint>

#include "host/records.h"
#include "host/services.h"

namespace halvex {

// Checks the path out at the current time, asks for its segment count and checks it in again
// (always). Returns the first error of the three. With no path at that time, count is not
// written: callers set it to 0 beforehand.
HostError CountPathSegments(HostInData* in_data, int32_t path_id,
                            const PathQueryService* path_query, const PathDataService* path_data,
                            int32_t& count);

}  // namespace halvex
