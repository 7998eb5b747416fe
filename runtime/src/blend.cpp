#include "blend.h"

#include <cstddef>

namespace halvex::runtime::detail {
namespace {

constexpr int64_t kWeightOne = 65536;

bool IsDeep(const World& world) { return (world.flags & kWorldFlagDeep) != 0; }

template <class P>
bool HasUsablePixels(const World& world) {
    return world.width >= 0 && world.height >= 0 &&
           (world.width == 0 || world.height == 0 ||
            (world.data != nullptr && world.row_bytes >= static_cast<int64_t>(world.width) *
                                                             static_cast<int64_t>(sizeof(P))));
}

template <class P>
P* PixelRow(const World& world, int32_t y) {
    return reinterpret_cast<P*>(static_cast<uint8_t*>(world.data) +
                                static_cast<int64_t>(y) * world.row_bytes);
}

template <class Channel>
Channel Mix(Channel first, Channel second, int64_t weight) {
    return static_cast<Channel>((first * (kWeightOne - weight) + second * weight + 32768) >> 16);
}

// Each pixel is read in full before it is written, so destination may be either source.
template <class P>
HostError BlendOf(const World& first, const World& second, int64_t weight, World& destination) {
    if (!HasUsablePixels<P>(first) || !HasUsablePixels<P>(second) ||
        !HasUsablePixels<P>(destination)) {
        return kHostErrorBadCallbackParameter;
    }
    for (int32_t y = 0; y < destination.height; ++y) {
        const P* a = PixelRow<P>(first, y);
        const P* b = PixelRow<P>(second, y);
        P* out = PixelRow<P>(destination, y);
        for (int32_t x = 0; x < destination.width; ++x) {
            const P pa = a[x];
            const P pb = b[x];
            out[x] = {Mix(pa.alpha, pb.alpha, weight), Mix(pa.red, pb.red, weight),
                      Mix(pa.green, pb.green, weight), Mix(pa.blue, pb.blue, weight)};
        }
    }
    return kHostErrorNone;
}

}  // namespace

HostError BlendWorlds(const World& first, const World& second, int32_t weight, World& destination) {
    const bool same_size = first.width == destination.width && first.height == destination.height &&
                           second.width == destination.width && second.height == destination.height;
    const bool same_depth =
        IsDeep(first) == IsDeep(destination) && IsDeep(second) == IsDeep(destination);
    if (!same_size || !same_depth || weight < 0 || weight > kWeightOne)
        return kHostErrorBadCallbackParameter;
    if (IsDeep(destination)) return BlendOf<Pixel16>(first, second, weight, destination);
    return BlendOf<Pixel8>(first, second, weight, destination);
}

}  // namespace halvex::runtime::detail
