// Finding which of the three marks occur in the region map, a row per call.
#pragma once

#include <cstdint>

#include "host/records.h"

namespace halvex {

// Rows run on several threads, so the flags are only ever set to 1, through atomic
// operations; the caller clears them before the iteration.
struct ClassScanRecord {
    int32_t row_length = 0;  // pixels from the given one on: the map's width
    uint8_t uncertain_found = 0;
    uint8_t foreground_found = 0;
    uint8_t background_found = 0;
};

// Called once per row at the row's first pixel (a one-column rectangle). For each flag still
// clear, walks the row for a pixel whose channel is exactly the full value: alpha for the
// uncertain mark, red for foreground, green for background. Pixels are not changed.
template <class P>
HostError ScanClasses(ClassScanRecord& record, int32_t x, int32_t y, const P* no_source, P* row);

extern template HostError ScanClasses<Pixel8>(ClassScanRecord&, int32_t, int32_t, const Pixel8*,
                                              Pixel8*);
extern template HostError ScanClasses<Pixel16>(ClassScanRecord&, int32_t, int32_t, const Pixel16*,
                                               Pixel16*);

}  // namespace halvex
