// The host's per-pixel iteration, 8-bit and 16-bit, as the records and the iterate8 service
// offer it.
#pragma once

#include "host/records.h"

namespace halvex::runtime::detail {

// Calls func(refcon, x, y, source pixel, destination pixel) once for every pixel of area (the
// whole destination when area is null), rows in parallel, with pointers into the worlds' own
// memory. The area is clipped to the destination and to the source, so no pointer leaves a
// world; an empty or inverted area calls nothing and succeeds. Reports progress base / total
// once before the first row; stops between rows when the host is cancelled. Returns the
// result of the first failing pixel in row order, or 0. Both worlds must have the depth of
// the iteration.
HostError Iterate8(HostInData* in_data, int32_t progress_base, int32_t progress_total,
                   World* source, const HostRect* area, void* refcon, HostIterateFunc8 func,
                   World* destination);
HostError Iterate16(HostInData* in_data, int32_t progress_base, int32_t progress_total,
                    World* source, const HostRect* area, void* refcon, HostIterateFunc16 func,
                    World* destination);
// The iterate8 service's form: the same iteration, counted as its own operation.
HostError IterateService8(HostInData* in_data, int32_t progress_base, int32_t progress_total,
                          World* source, const HostRect* area, void* refcon,
                          HostIterate8ServiceFunc func, World* destination);

}  // namespace halvex::runtime::detail
