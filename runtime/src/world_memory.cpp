#include "world_memory.h"

#include <algorithm>
#include <memory>

#include "callback_boundary.h"
#include "host_state.h"

namespace halvex::runtime::detail {

HostError AllocateWorld(HostState& state, int32_t width, int32_t height, Depth depth,
                        bool made_by_effect, World& world) {
    if (width < 0 || height < 0) return kRefused;
    const int64_t row_bytes = int64_t{width} * PixelBytes(depth) + state.options.row_padding_bytes;
    if (row_bytes > state.options.allocation_limit_bytes / std::max<int64_t>(height, 1)) {
        return kNoMemory;
    }
    // At least one byte, so that even an empty world has an address of its own.
    const int64_t bytes = std::max<int64_t>(row_bytes * height, 1);
    auto block = std::make_unique<WorldBlock>(static_cast<std::size_t>(bytes));
    if (block->memory.address == nullptr) return kNoMemory;
    block->made_by_effect = made_by_effect;

    world = World{};
    world.width = width;
    world.height = height;
    world.row_bytes = row_bytes;
    world.data = block->memory.address;
    world.flags = depth == Depth::k16 ? uint32_t{kWorldFlagDeep} : 0u;
    world.host_private = state.worlds.Add(std::move(block));

    (made_by_effect ? state.counters.live_worlds : state.counters.host_worlds).fetch_add(1);
    if (made_by_effect) state.counters.live_bytes.fetch_add(bytes);
    return kOk;
}

HostError FreeWorld(HostState& state, World& world, bool made_by_effect) {
    WorldBlock* found = state.worlds.Find(world.host_private);
    if (found == nullptr || found->made_by_effect != made_by_effect ||
        found->memory.address != world.data) {
        return kRefused;
    }
    std::unique_ptr<WorldBlock> block = state.worlds.Take(world.host_private);
    (made_by_effect ? state.counters.live_worlds : state.counters.host_worlds).fetch_sub(1);
    if (made_by_effect) state.counters.live_bytes.fetch_sub(block->bytes);
    world = World{};
    return kOk;
}

}  // namespace halvex::runtime::detail
