// The effect's texts as every command reaches them: by index, from the table that global setup
// loaded through the host's string service. No command keeps a copy between calls.
#pragma once

#include <cstdint>

#include "host/records.h"

namespace halvex {

// The loaded table: an opaque value of the host's string service.
using StringTable = uint64_t;

// Indices of the stored texts. Runs of numbered names follow their first entry
// ("Foreground 2" + 8 is "Foreground 10").
enum StringId : int32_t {
    kStringAboutFormat = 0,
    kStringForegroundInside = 1,
    kStringAdditionalForeground = 2,
    kStringForeground2 = 3,
    kStringBackgroundOutside = 12,
    kStringAdditionalBackground = 13,
    kStringBackground2 = 14,
    kStringInvertExtractionName = 23,  // empty: the checkbox shows its text as the label
    kStringInvertExtractionLabel = 24,
    kStringErrorLoadingSuite = 25,
    kStringErrorReleasingSuite = 26,
    kStringCleanupForeground = 27,
    kStringCleanupBackground = 28,
    kStringCleanup1 = 29,
    kStringPath = 37,
    kStringBrushRadius = 38,
    kStringBrushPressure = 39,
    kStringEdgeThreshold = 40,
    kStringEdgeFeather = 41,
    kStringEdgeThin = 42,
    kStringBlendWithOriginal = 43,
    kStringSingleMaskHighlightRadius = 44,
    kStringCount = 45,
};

// Display text of string id from the table loaded at global setup (reached through the
// global data of in_data). The host keeps the text valid while the table stays loaded.
const char* DisplayText(const HostInData* in_data, int32_t id);

}  // namespace halvex
