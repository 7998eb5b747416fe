// Worlds the host makes for itself (a layer, an output frame), owned by scope.
#pragma once

#include <cstdint>

#include "host/types.h"

namespace halvex::runtime {

class Host;

enum class Depth { k8, k16 };

inline Depth DepthOf(const World& world) {
    return (world.flags & kWorldFlagDeep) != 0 ? Depth::k16 : Depth::k8;
}

// Bytes of one pixel: four channels of one or two bytes.
inline int64_t PixelBytes(Depth depth) { return depth == Depth::k16 ? 8 : 4; }

// Owns a world made by Host::MakeWorld and gives it back to its host when destroyed. The host
// must outlive it. Pixels start at zero; 16-bit worlds hold 0 .. 32768. Rows may be padded
// (HostOptions::row_padding_bytes): always step by row_bytes.
class OwnedWorld {
public:
    OwnedWorld() = default;
    OwnedWorld(OwnedWorld&& other) noexcept;
    OwnedWorld& operator=(OwnedWorld&& other) noexcept;
    OwnedWorld(const OwnedWorld&) = delete;
    OwnedWorld& operator=(const OwnedWorld&) = delete;
    ~OwnedWorld();

    // The world as the records carry it; hand get() to FilterMain or a callback.
    World& world() { return world_; }
    const World& world() const { return world_; }
    World* get() { return &world_; }

    int32_t width() const { return world_.width; }
    int32_t height() const { return world_.height; }
    Depth depth() const { return DepthOf(world_); }
    bool empty() const { return world_.data == nullptr; }

    // P is Pixel8 or Pixel16 and must match the depth.
    template <class P>
    P* Row(int32_t y) {
        return reinterpret_cast<P*>(static_cast<uint8_t*>(world_.data) + y * world_.row_bytes);
    }
    template <class P>
    const P* Row(int32_t y) const {
        return reinterpret_cast<const P*>(static_cast<const uint8_t*>(world_.data) +
                                          y * world_.row_bytes);
    }
    template <class P>
    P& At(int32_t x, int32_t y) {
        return Row<P>(y)[x];
    }
    template <class P>
    const P& At(int32_t x, int32_t y) const {
        return Row<P>(y)[x];
    }

private:
    friend class Host;
    OwnedWorld(Host* host, const World& world) : host_(host), world_(world) {}
    void Release();

    Host* host_ = nullptr;
    World world_{};
};

}  // namespace halvex::runtime
