#include "world_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "callback_boundary.h"
#include "guard_pages.h"
#include "host_state.h"
#include "world_canaries.h"
#include "zeroed_memory.h"

namespace halvex::runtime {

bool HostOptions::BuiltWithWorldGuards() {
#ifdef HALVEX_WORLD_GUARDS
    return true;
#else
    return false;
#endif
}

namespace detail {

WorldMemory::WorldMemory(HostState& state, const WorldShape& shape)
    : shape_(shape),
      block_(TakeZeroedMemory(state, static_cast<std::size_t>(shape.bytes()),
                              state.options.guard_worlds)) {
    if (block_ == nullptr) return;
    if (GuardPages* pages = block_->guard_pages()) {
        FillSlack(pages->slack(), pages->slack_bytes());
        pages->Watch(Describe(shape_), false);
    }
}

WorldMemory::~WorldMemory() {
    if (block_ != nullptr) CheckGuards();
}

void WorldMemory::GiveBack(HostState& state) {
    if (block_ == nullptr) return;
    CheckGuards();
    if (GuardPages* pages = block_->guard_pages()) pages->Watch(Describe(shape_), true);
    GiveBackMemory(state, std::move(block_));
}

void WorldMemory::CheckGuards() const {
    const GuardPages* pages = block_->guard_pages();
    if (pages == nullptr) return;
    if (auto report =
            FindChangedGuardBytes(shape_, pages->slack(), pages->slack_bytes(), block_->data())) {
        std::fprintf(stderr, "%s\n", report->c_str());
        std::abort();
    }
}

HostError AllocateWorld(HostState& state, int32_t width, int32_t height, Depth depth,
                        bool made_by_effect, World& world) {
    if (width < 0 || height < 0) return kRefused;
    const int64_t row_bytes = int64_t{width} * PixelBytes(depth) + state.options.row_padding_bytes;
    if (row_bytes > state.options.allocation_limit_bytes / std::max<int64_t>(height, 1)) {
        return kNoMemory;
    }
    const WorldShape shape{width, height, depth, row_bytes, made_by_effect};
    auto block = std::make_unique<WorldBlock>(state, shape);
    if (block->memory.address() == nullptr) return kNoMemory;

    world = World{};
    world.width = width;
    world.height = height;
    world.row_bytes = row_bytes;
    world.data = block->memory.address();
    world.flags = depth == Depth::k16 ? uint32_t{kWorldFlagDeep} : 0u;
    world.host_private = state.worlds.Add(std::move(block));

    (made_by_effect ? state.counters.live_worlds : state.counters.host_worlds).fetch_add(1);
    if (made_by_effect) state.counters.live_bytes.fetch_add(shape.bytes());
    return kOk;
}

HostError FreeWorld(HostState& state, World& world, bool made_by_effect) {
    WorldBlock* found = state.worlds.Find(world.host_private);
    if (found == nullptr || found->made_by_effect != made_by_effect ||
        found->memory.address() != world.data) {
        return kRefused;
    }
    std::unique_ptr<WorldBlock> block = state.worlds.Take(world.host_private);
    (made_by_effect ? state.counters.live_worlds : state.counters.host_worlds).fetch_sub(1);
    if (made_by_effect) state.counters.live_bytes.fetch_sub(block->bytes);
    block->memory.GiveBack(state);
    world = World{};
    return kOk;
}

}  // namespace detail
}  // namespace halvex::runtime
