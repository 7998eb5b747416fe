#include <utility>

#include "halvex/runtime/host.h"
#include "host_state.h"
#include "world_memory.h"

namespace halvex::runtime {

OwnedWorld::OwnedWorld(OwnedWorld&& other) noexcept
    : host_(std::exchange(other.host_, nullptr)), world_(std::exchange(other.world_, World{})) {}

OwnedWorld& OwnedWorld::operator=(OwnedWorld&& other) noexcept {
    if (this != &other) {
        Release();
        host_ = std::exchange(other.host_, nullptr);
        world_ = std::exchange(other.world_, World{});
    }
    return *this;
}

OwnedWorld::~OwnedWorld() { Release(); }

void OwnedWorld::Release() {
    if (host_ != nullptr) detail::FreeWorld(host_->state(), world_, false);
    host_ = nullptr;
    world_ = World{};
}

}  // namespace halvex::runtime
