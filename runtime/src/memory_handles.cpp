#include "memory_handles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "call_context.h"
#include "callback_boundary.h"

namespace halvex::runtime::detail {

namespace {
HostMemHandle HandleOf(HandleBlock* block) {
    return &block->memory;
}
}  // namespace

// The handle is the address of HandleBlock::memory, which is the block's first member, so the
// registry is keyed by the handle itself.
static_assert(offsetof(HandleBlock, memory) == 0);

HostMemHandle NewHandle(uint64_t size) {
    return GuardedValue<HostMemHandle>(
        CurrentState(), Operation::kNewHandle, nullptr, [&](HostState& state) -> HostMemHandle {
            if (size > static_cast<uint64_t>(state.options.allocation_limit_bytes)) return nullptr;
            // At least one byte, so that every handle has memory of its own.
            void* memory = std::calloc(size == 0 ? 1 : static_cast<std::size_t>(size), 1);
            if (memory == nullptr) return nullptr;
            auto block = std::make_unique<HandleBlock>();
            block->memory = memory;
            block->size = size;
            HostMemHandle handle = HandleOf(state.handles.Add(std::move(block)));
            state.counters.live_handles.fetch_add(1);
            state.counters.live_bytes.fetch_add(static_cast<int64_t>(size));
            return handle;
        });
}

void* LockHandle(HostMemHandle handle) {
    return GuardedValue<void*>(CurrentState(), Operation::kLockHandle, nullptr,
                               [&](HostState& state) -> void* {
                                   HandleBlock* block = state.handles.Find(handle);
                                   if (block == nullptr) return nullptr;
                                   std::lock_guard lock(state.handle_lock_mutex);
                                   if (block->locks++ == 0)
                                       state.counters.locked_handles.fetch_add(1);
                                   return block->memory;
                               });
}

HostError UnlockHandle(HostMemHandle handle) {
    return Guarded(CurrentState(), Operation::kUnlockHandle, [&](HostState& state) {
        HandleBlock* block = state.handles.Find(handle);
        if (block == nullptr) return kRefused;
        std::lock_guard lock(state.handle_lock_mutex);
        if (block->locks == 0) return kRefused;
        if (--block->locks == 0) state.counters.locked_handles.fetch_sub(1);
        return kOk;
    });
}

HostError DisposeHandle(HostMemHandle handle) {
    return Guarded(CurrentState(), Operation::kDisposeHandle, [&](HostState& state) {
        std::unique_ptr<HandleBlock> block = state.handles.Take(handle);
        if (block == nullptr) return kRefused;
        {
            std::lock_guard lock(state.handle_lock_mutex);
            if (block->locks > 0) state.counters.locked_handles.fetch_sub(1);
        }
        std::free(block->memory);
        state.counters.live_handles.fetch_sub(1);
        state.counters.live_bytes.fetch_sub(static_cast<int64_t>(block->size));
        return kOk;
    });
}

}  // namespace halvex::runtime::detail
