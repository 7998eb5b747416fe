#include "iteration.h"

#include <algorithm>

#include "call_context.h"
#include "callback_boundary.h"
#include "host/world_access.h"
#include "row_split.h"

namespace halvex::runtime::detail {

namespace {

template <class P>
bool IsUsable(const World& world) {
    return HasUsablePixels<P>(world) && IsDeep(world) == kIsDeepPixel<P>;
}

// The area limited to the pixels both worlds have.
HostRect ClippedArea(const HostRect* area, const World& destination, const World* source) {
    HostRect rect = area != nullptr ? *area : HostRect{0, 0, destination.width, destination.height};
    int32_t width = destination.width;
    int32_t height = destination.height;
    if (source != nullptr) {
        width = std::min(width, source->width);
        height = std::min(height, source->height);
    }
    rect.left = std::max(rect.left, 0);
    rect.top = std::max(rect.top, 0);
    rect.right = std::min(rect.right, width);
    rect.bottom = std::min(rect.bottom, height);
    return rect;
}

template <class P>
HostError IterateWorlds(HostState& state, int32_t progress_base, int32_t progress_total,
                        World* source, const HostRect* area, void* refcon,
                        HostError (*func)(void*, int32_t, int32_t, P*, P*), World* destination) {
    if (destination == nullptr || func == nullptr || !IsUsable<P>(*destination) ||
        (source != nullptr && !IsUsable<P>(*source))) {
        return kRefused;
    }
    const HostRect rect = ClippedArea(area, *destination, source);
    if (rect.left >= rect.right || rect.top >= rect.bottom) return kOk;

    ReportProgress(state, progress_base, progress_total);
    auto row = [&](int32_t y) {
        P* to = PixelRow<P>(*destination, y) + rect.left;
        P* from = source != nullptr ? PixelRow<P>(*source, y) + rect.left : nullptr;
        for (int32_t x = rect.left; x < rect.right; ++x, ++to) {
            if (const HostError error = func(refcon, x, y, from, to)) return error;
            if (from != nullptr) ++from;
        }
        return kOk;
    };
    return ForEachRow(state, rect.top, rect.bottom, rect.right - rect.left, OnCancel::kStop,
                      RowTask(row));
}

}  // namespace

HostError Iterate8(HostInData* in_data, int32_t progress_base, int32_t progress_total,
                   World* source, const HostRect* area, void* refcon, HostIterateFunc8 func,
                   World* destination) {
    return Guarded(StateOf(in_data), Operation::kIterate8, [&](HostState& state) {
        return IterateWorlds<Pixel8>(state, progress_base, progress_total, source, area, refcon,
                                     func, destination);
    });
}

HostError Iterate16(HostInData* in_data, int32_t progress_base, int32_t progress_total,
                    World* source, const HostRect* area, void* refcon, HostIterateFunc16 func,
                    World* destination) {
    return Guarded(StateOf(in_data), Operation::kIterate16, [&](HostState& state) {
        return IterateWorlds<Pixel16>(state, progress_base, progress_total, source, area, refcon,
                                      func, destination);
    });
}

HostError IterateService8(HostInData* in_data, int32_t progress_base, int32_t progress_total,
                          World* source, const HostRect* area, void* refcon,
                          HostIterate8ServiceFunc func, World* destination) {
    return Guarded(StateOf(in_data), Operation::kIterate8Service, [&](HostState& state) {
        return IterateWorlds<Pixel8>(state, progress_base, progress_total, source, area, refcon,
                                     func, destination);
    });
}

}  // namespace halvex::runtime::detail
