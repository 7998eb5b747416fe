// The services that draw into worlds: mask with path, blend, fill matte, and the iterate8
// service's table.
#include <algorithm>

#include "blend.h"
#include "call_context.h"
#include "callback_boundary.h"
#include "host/world_access.h"
#include "iteration.h"
#include "mask_raster.h"
#include "row_split.h"
#include "service_tables.h"

namespace halvex::runtime::detail {

namespace {

// The host draws hard-edged, opaque, uninverted masks over the whole world: the only form the
// effect asks for. Anything else is refused rather than drawn differently from what was asked.
HostError MaskWithPath(HostEffectRef effect_ref, HostPathHandle* path, double feather_x,
                       double feather_y, uint8_t invert, double opacity, int32_t, World* world,
                       const HostRect* box) {
    return Guarded(StateOf(effect_ref), Operation::kMaskWithPath, [&](HostState& state) {
        const CheckedOutPath* checked_out =
            path != nullptr && *path != nullptr ? state.paths.Find(*path) : nullptr;
        if (checked_out == nullptr || world == nullptr || feather_x != 0.0 || feather_y != 0.0 ||
            invert != 0 || opacity != 1.0 || box != nullptr) {
            return kRefused;
        }
        return MultiplyCoverage(state, checked_out->shape, *world);
    });
}

HostError Blend(HostEffectRef effect_ref, const World* first, const World* second, int32_t weight,
                World* destination) {
    return Guarded(StateOf(effect_ref), Operation::kBlend, [&](HostState& state) {
        if (first == nullptr || second == nullptr || destination == nullptr) {
            return kRefused;
        }
        return BlendWorlds(state, *first, *second, weight, *destination);
    });
}

// A 16-bit value (0 .. 32768) on the 8-bit scale, rounded.
uint8_t To8Bit(uint16_t value) {
    return static_cast<uint8_t>((std::min<uint32_t>(value, 32768u) * 255u + 16384u) / 32768u);
}

template <class P>
HostError FillArea(HostState& state, const P& color, const HostRect& area, World& world) {
    auto row = [&](int32_t y) {
        std::fill(PixelRow<P>(world, y) + area.left, PixelRow<P>(world, y) + area.right, color);
        return kOk;
    };
    return ForEachRow(state, area.top, area.bottom, area.right - area.left, OnCancel::kStop,
                      RowTask(row));
}

HostError Fill(HostEffectRef effect_ref, const Pixel16* color, const HostRect* area, World* world) {
    return Guarded(StateOf(effect_ref), Operation::kFillMatte, [&](HostState& state) {
        if (color == nullptr || world == nullptr ||
            !(IsDeep(*world) ? HasUsablePixels<Pixel16>(*world)
                             : HasUsablePixels<Pixel8>(*world))) {
            return kRefused;
        }
        HostRect rect = area != nullptr ? *area : HostRect{0, 0, world->width, world->height};
        rect.left = std::max(rect.left, 0);
        rect.top = std::max(rect.top, 0);
        rect.right = std::min(rect.right, world->width);
        rect.bottom = std::min(rect.bottom, world->height);
        if (rect.left >= rect.right) return kOk;
        if (IsDeep(*world)) return FillArea(state, *color, rect, *world);
        const Pixel8 narrow{To8Bit(color->alpha), To8Bit(color->red), To8Bit(color->green),
                            To8Bit(color->blue)};
        return FillArea(state, narrow, rect, *world);
    });
}

}  // namespace

const MaskService& MaskTable() {
    static const MaskService table{&MaskWithPath};
    return table;
}

const WorldTransformService& WorldTransformTable() {
    static const WorldTransformService table{&Blend};
    return table;
}

const FillMatteService& FillMatteTable() {
    static const FillMatteService table{&Fill};
    return table;
}

const Iterate8Service& Iterate8Table() {
    static const Iterate8Service table{&IterateService8};
    return table;
}

}  // namespace halvex::runtime::detail
