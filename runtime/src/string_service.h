// The string service: loads an effect's stored table once and answers lookups by index.
#pragma once

#include "host/strings.h"

namespace halvex::runtime::detail {

// The table format this host reads; the effect passes it with every load.
inline constexpr int32_t kStringTableFormat = 4201;

// *table holds a StringTableDescriptor's address; on success it holds the loaded table. The
// descriptor's entries end with the terminating entry (null text), counted in its count.
// kHostErrorBadCallbackParameter for another format or a malformed descriptor.
HostError StringLoad(uint64_t* table, int32_t format);
// The display text of index: the host's translation of its key, else the text after the
// first "=" (empty when there is none). Valid until the table is released; null for an index
// outside the table or a table that is not loaded.
const char* StringLookup(uint64_t table, int32_t index, int32_t, int32_t);
// Frees the loaded table in *table and sets the word to 0.
HostError StringRelease(uint64_t* table);

}  // namespace halvex::runtime::detail
