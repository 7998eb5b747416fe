// The only state that lives from one command to the next: the loaded string table, in an
// 8-byte host memory handle that the host keeps and passes back with every call.
#pragma once

#include <cstdint>

#include "common/display_text.h"
#include "host/records.h"

namespace halvex {

struct GlobalData {
    StringTable string_table;
};
static_assert(sizeof(GlobalData) == 8);

// The handle's memory is used in place, without locking: it is one word that only global
// setup and setdown write.
inline GlobalData* GlobalDataOf(HostMemHandle handle) { return static_cast<GlobalData*>(*handle); }

}  // namespace halvex
