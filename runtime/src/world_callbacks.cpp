#include "world_callbacks.h"

#include "call_context.h"
#include "callback_boundary.h"
#include "world_memory.h"

namespace halvex::runtime::detail {

HostError NewWorld(HostEffectRef effect_ref, int32_t width, int32_t height, uint32_t flags,
                   World* world) {
    return Guarded(StateOf(effect_ref), Operation::kNewWorld, [&](HostState& state) {
        if (world == nullptr) return kRefused;
        const Depth depth = (flags & kNewWorldFlagDeep) != 0 ? Depth::k16 : Depth::k8;
        return AllocateWorld(state, width, height, depth, true, *world);
    });
}

HostError DisposeWorld(HostEffectRef effect_ref, World* world) {
    return Guarded(StateOf(effect_ref), Operation::kDisposeWorld, [&](HostState& state) {
        if (world == nullptr) return kRefused;
        return FreeWorld(state, *world, true);
    });
}

namespace {
template <class P>
HostError PixelAddress(Operation operation, Depth depth, World* world, const void* reserved,
                       P** address) {
    return Guarded(CurrentState(), operation, [&](HostState&) {
        if (world == nullptr || address == nullptr || reserved != nullptr ||
            DepthOf(*world) != depth) {
            return kRefused;
        }
        *address = static_cast<P*>(world->data);
        return kOk;
    });
}
}  // namespace

HostError PixelAddress8(World* world, const void* reserved, Pixel8** address) {
    return PixelAddress(Operation::kPixelAddress8, Depth::k8, world, reserved, address);
}

HostError PixelAddress16(World* world, const void* reserved, Pixel16** address) {
    return PixelAddress(Operation::kPixelAddress16, Depth::k16, world, reserved, address);
}

}  // namespace halvex::runtime::detail
