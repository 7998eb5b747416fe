// Memory handles: zeroed blocks that never move, counted while alive and while locked.
#pragma once

#include "host/types.h"

namespace halvex::runtime::detail {

// Null when memory is short or the call fails.
HostMemHandle NewHandle(uint64_t size);
// The memory's address (the same as *handle); null for a handle that is not ours.
void* LockHandle(HostMemHandle handle);
// kHostErrorBadCallbackParameter for a handle that is not ours or not locked.
HostError UnlockHandle(HostMemHandle handle);
// Frees the memory, locked or not; kHostErrorBadCallbackParameter for a handle not ours.
HostError DisposeHandle(HostMemHandle handle);

}  // namespace halvex::runtime::detail
