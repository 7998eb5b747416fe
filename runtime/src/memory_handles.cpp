#include "memory_handles.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "call_context.h"
#include "callback_boundary.h"
#include "zeroed_memory.h"

namespace halvex::runtime::detail {

// The handle is the address of the block's memory address, its very first word, so the
// registry is keyed by the handle itself.
static_assert(std::is_standard_layout_v<HandleBlock> && offsetof(HandleBlock, address) == 0);

namespace {

HostMemHandle HandleOf(HandleBlock* block) { return &block->address; }

HostMemHandle MakeHandle(HostState& state, uint64_t size) {
    if (size > static_cast<uint64_t>(state.options.allocation_limit_bytes)) return nullptr;
    // At least one byte, so that every handle has memory of its own.
    std::unique_ptr<MemoryBlock> memory =
        TakeZeroedMemory(state, size == 0 ? std::size_t{1} : static_cast<std::size_t>(size), false);
    if (memory == nullptr) return nullptr;
    HostMemHandle handle =
        HandleOf(state.handles.Add(std::make_unique<HandleBlock>(std::move(memory), size)));
    state.counters.live_handles.fetch_add(1);
    state.counters.live_bytes.fetch_add(static_cast<int64_t>(size));
    return handle;
}

void* Lock(HostState& state, HostMemHandle handle) {
    HandleBlock* block = state.handles.Find(handle);
    if (block == nullptr) return nullptr;
    std::lock_guard lock(state.handle_lock_mutex);
    if (block->locks++ == 0) state.counters.locked_handles.fetch_add(1);
    return block->address;
}

}  // namespace

HostMemHandle NewHandle(uint64_t size) {
    return GuardedValue<HostMemHandle>(CurrentState(), Operation::kNewHandle, nullptr,
                                       [&](HostState& state) { return MakeHandle(state, size); });
}

void* LockHandle(HostMemHandle handle) {
    return GuardedValue<void*>(CurrentState(), Operation::kLockHandle, nullptr,
                               [&](HostState& state) { return Lock(state, handle); });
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
        state.counters.live_handles.fetch_sub(1);
        state.counters.live_bytes.fetch_sub(static_cast<int64_t>(block->size));
        GiveBackMemory(state, block->TakeMemory());
        return kOk;
    });
}

}  // namespace halvex::runtime::detail
