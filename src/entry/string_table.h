// The effect's texts as they are stored: one table of localization keys with their default
// texts, which global setup hands to the host's string service. Every later command fetches
// display texts from the loaded table by index (common/display_text.h).
#pragma once

#include "common/display_text.h"
#include "host/records.h"

namespace halvex {

// The stored table as the host's loader receives it: 45 entries and the terminating one.
StringTableDescriptor* StoredStringTable();

}  // namespace halvex
