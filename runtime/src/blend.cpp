#include "blend.h"

#include <cstddef>

#include "host/world_access.h"
#include "row_split.h"

namespace halvex::runtime::detail {
namespace {

constexpr uint32_t kWeightOne = 65536;

// Both products fit in 32 bits: a channel is below 2^16 and the weights sum to 2^16, so
// first * (65536 - weight) + second * weight + 32768 < 65535 * 65536 + 32768 < 2^32. The sum in
// 32-bit integers is the one the rule writes in 64-bit integers, and far cheaper per channel.
template <class Channel>
Channel Mix(Channel first, Channel second, uint32_t weight) {
    return static_cast<Channel>((first * (kWeightOne - weight) + second * weight + 32768u) >> 16);
}

// Each pixel is read in full before it is written, and rows are blended apart, so destination
// may be either source.
template <class P>
HostError BlendOf(HostState& state, const World& first, const World& second, uint32_t weight,
                  World& destination) {
    if (!HasUsablePixels<P>(first) || !HasUsablePixels<P>(second) ||
        !HasUsablePixels<P>(destination)) {
        return kHostErrorBadCallbackParameter;
    }
    auto row = [&](int32_t y) -> HostError {
        const P* a = PixelRow<P>(first, y);
        const P* b = PixelRow<P>(second, y);
        P* out = PixelRow<P>(destination, y);
        for (int32_t x = 0; x < destination.width; ++x) {
            const P pa = a[x];
            const P pb = b[x];
            out[x] = {Mix(pa.alpha, pb.alpha, weight), Mix(pa.red, pb.red, weight),
                      Mix(pa.green, pb.green, weight), Mix(pa.blue, pb.blue, weight)};
        }
        return kHostErrorNone;
    };
    // A blend promises the whole destination, so a cancel of the host lets it finish.
    return ForEachRow(state, 0, destination.height, destination.width, OnCancel::kFinish,
                      RowTask(row));
}

}  // namespace

HostError BlendWorlds(HostState& state, const World& first, const World& second, int32_t weight,
                      World& destination) {
    const bool same_size = first.width == destination.width && first.height == destination.height &&
                           second.width == destination.width && second.height == destination.height;
    const bool same_depth =
        IsDeep(first) == IsDeep(destination) && IsDeep(second) == IsDeep(destination);
    if (!same_size || !same_depth || weight < 0 || static_cast<uint32_t>(weight) > kWeightOne)
        return kHostErrorBadCallbackParameter;
    const auto unsigned_weight = static_cast<uint32_t>(weight);
    if (IsDeep(destination)) {
        return BlendOf<Pixel16>(state, first, second, unsigned_weight, destination);
    }
    return BlendOf<Pixel8>(state, first, second, unsigned_weight, destination);
}

}  // namespace halvex::runtime::detail
