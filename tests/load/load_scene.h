// A layer and its masks for renders in bulk: an object on a textured ground, masks that move
// between frame 0 and frame 200 (one of them curved), a cleanup stroke and paths that give no
// usable path or no certain background, and a table of parameter sets that walks every stage
// of the render with different settings from frame to frame.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "halvex/runtime/effect_instance.h"
#include "halvex/runtime/host.h"
#include "halvex/runtime/mask.h"
#include "halvex/runtime/world.h"
#include "params/param_indices.h"
#include "support/pixels.h"

namespace halvex::load {

using runtime::Depth;
using runtime::EffectInstance;
using runtime::Host;
using runtime::Mask;
using runtime::MaskKey;
using runtime::MaskShape;
using runtime::MaskVertex;
using runtime::OwnedWorld;
using runtime::PolygonMask;
using runtime::Vec2;
using test::Fixed;
using test::PixelBytesOf;

inline constexpr int32_t kLayerSize = 96;

// Mask n answers to path identifier n.
enum PathId : int32_t {
    kNoPath = 0,
    kMovingInside = 1,
    kMovingOutside = 2,
    kCurvedInside = 3,
    kHoleInObject = 4,  // a second outside path: background inside the object
    kStroke = 5,        // open, three segments across the object's edge
    kWholeLayer = 6,    // as the inside path, no pixel is certain background
    kOpenLine = 7,      // open: no usable path
};

// A closed polygon keyed at time 0 and moved by (dx, dy) at time 200.
inline Mask MovingSquare(const char* name, double left, double top, double size, double dx,
                         double dy) {
    auto square = [&](double x, double y) {
        MaskShape shape;
        for (const Vec2 corner :
             {Vec2{x, y}, Vec2{x + size, y}, Vec2{x + size, y + size}, Vec2{x, y + size}}) {
            shape.vertices.push_back({corner, {}, {}});
        }
        return shape;
    };
    return Mask{name,
                {MaskKey{0.0, square(left, top)}, MaskKey{200.0, square(left + dx, top + dy)}}};
}

// A closed Bezier loop near a circle, four vertices with tangents.
inline Mask CurvedLoop(const char* name, double cx, double cy, double r) {
    const double t = r * 0.55;
    MaskShape shape;
    shape.vertices = {
        MaskVertex{{cx + r, cy}, {0, -t}, {0, t}},
        MaskVertex{{cx, cy + r}, {t, 0}, {-t, 0}},
        MaskVertex{{cx - r, cy}, {0, t}, {0, -t}},
        MaskVertex{{cx, cy - r}, {-t, 0}, {t, 0}},
    };
    return Mask{name, {MaskKey{0.0, shape}}};
}

inline Mask Stroke() {
    MaskShape shape;
    shape.closed = false;
    shape.vertices = {
        MaskVertex{{10, 48}, {}, {}},
        MaskVertex{{30, 40}, {}, {6, -4}},
        MaskVertex{{58, 44}, {-6, -6}, {}},
        MaskVertex{{86, 30}, {}, {}},
    };
    return Mask{"stroke", {MaskKey{0.0, shape}}};
}

inline std::vector<Mask> LayerMasks() {
    return {
        MovingSquare("moving inside", 36, 36, 20, 8, 4),
        MovingSquare("moving outside", 12, 12, 70, 4, 2),
        CurvedLoop("curved inside", 48, 46, 9),
        PolygonMask("hole", {{44, 60}, {50, 60}, {50, 66}, {44, 66}}),
        Stroke(),
        PolygonMask("whole layer",
                    {{0, 0}, {kLayerSize, 0}, {kLayerSize, kLayerSize}, {0, kLayerSize}}),
        PolygonMask("open line", {{4, 4}, {90, 80}}, /*closed=*/false),
    };
}

// An elliptical object with a soft edge and shading on a striped ground; seed shifts the
// pattern so that different layers give different renders.
inline OwnedWorld MakeLayer(Host& host, Depth depth, int32_t seed = 0) {
    OwnedWorld layer = host.MakeWorld(kLayerSize, kLayerSize, depth);
    for (int32_t y = 0; y < kLayerSize; ++y) {
        for (int32_t x = 0; x < kLayerSize; ++x) {
            const double dx = (x - 48.0 - seed % 5) / 30.0;
            const double dy = (y - 46.0) / 24.0;
            const double d = dx * dx + dy * dy;
            const double object = d < 0.8 ? 1.0 : (d > 1.2 ? 0.0 : (1.2 - d) / 0.4);
            const int32_t stripe = ((x + 2 * y + 7 * seed) / 6) % 2;
            const int32_t red =
                static_cast<int32_t>(object * (190 + (x % 40)) + (1 - object) * (30 + 20 * stripe));
            const int32_t green =
                static_cast<int32_t>(object * (60 + y) + (1 - object) * (90 + 30 * stripe));
            const int32_t blue = static_cast<int32_t>(object * 40 + (1 - object) * (170 + seed));
            const int32_t alpha = 255 - (x + y + seed) % 3;
            if (depth == Depth::k16) {
                auto level = [](int32_t v) {
                    return static_cast<uint16_t>((v * 32768 + 127) / 255);
                };
                layer.At<Pixel16>(x, y) = {level(alpha), level(red), level(green), level(blue)};
            } else {
                layer.At<Pixel8>(x, y) = {static_cast<uint8_t>(alpha), static_cast<uint8_t>(red),
                                          static_cast<uint8_t>(green), static_cast<uint8_t>(blue)};
            }
        }
    }
    return layer;
}

// One frame's panel. Every value is within its parameter's range.
struct FrameParams {
    int32_t inside = kMovingInside;
    int32_t outside = kMovingOutside;
    int32_t second_inside = kNoPath;
    int32_t second_outside = kNoPath;
    bool invert = false;
    double highlight_radius = 5;
    double thin = 0;
    double feather = 0;
    double threshold = 0;
    double blend = 0;
    int32_t foreground_stroke = kNoPath;
    int32_t background_stroke = kNoPath;
    double brush_radius = 5;
    double brush_pressure = 0.5;
};

// Frame i's parameters: the path modes (two paths, four paths, one path, no usable path, a map
// without certain background) come round every five frames, and the refinements, strokes and
// blend each on their own cycle, so that the combinations keep changing.
inline FrameParams ParamsOfFrame(int32_t i) {
    FrameParams p;
    switch (i % 5) {
        case 0:
            break;
        case 1:
            p.second_inside = kCurvedInside;
            p.second_outside = kHoleInObject;
            break;
        case 2:
            p.outside = kNoPath;
            break;
        case 3:
            p.inside = kOpenLine;
            p.outside = kNoPath;
            break;
        case 4:
            p.inside = kWholeLayer;
            break;
    }
    p.invert = (i / 5) % 2 == 1;
    p.highlight_radius = 2 + i % 6;
    constexpr std::array<double, 3> kThin = {0, -1.5, 2};
    constexpr std::array<double, 3> kFeather = {0, 1.5, 3};
    p.thin = kThin[static_cast<std::size_t>(i % 3)];
    p.feather = kFeather[static_cast<std::size_t>((i / 3) % 3)];
    p.threshold = (i / 7) % 2 == 1 ? 0.5 : 0;
    p.blend = (i / 11) % 2 == 1 ? 0.25 : 0;
    p.foreground_stroke = i % 4 == 0 ? kStroke : kNoPath;
    p.background_stroke = i % 4 == 2 ? kStroke : kNoPath;
    p.brush_radius = 2 + i % 5;
    p.brush_pressure = 0.3 + 0.1 * (i % 7);
    return p;
}

inline void Apply(const FrameParams& p, EffectInstance& effect) {
    effect.SetValue(kForegroundInsideParam, p.inside);
    effect.SetValue(kBackgroundOutsideParam, p.outside);
    effect.SetValue(kInsidePathParams[1], p.second_inside);
    effect.SetValue(kOutsidePathParams[1], p.second_outside);
    effect.SetValue(kInvertExtractionParam, p.invert ? 1 : 0);
    effect.SetValue(kSingleMaskHighlightRadiusParam, Fixed(p.highlight_radius));
    effect.SetValue(kEdgeThinParam, Fixed(p.thin));
    effect.SetValue(kEdgeFeatherParam, Fixed(p.feather));
    effect.SetValue(kEdgeThresholdParam, Fixed(p.threshold));
    effect.SetValue(kBlendWithOriginalParam, Fixed(p.blend));
    const CleanupSlotParams& foreground = kCleanupSlots[kFirstForegroundCleanupSlot];
    const CleanupSlotParams& background = kCleanupSlots[kFirstBackgroundCleanupSlot];
    effect.SetValue(foreground.path, p.foreground_stroke);
    effect.SetValue(background.path, p.background_stroke);
    for (const CleanupSlotParams* slot : {&foreground, &background}) {
        effect.SetValue(slot->brush_radius, Fixed(p.brush_radius));
        effect.SetValue(slot->brush_pressure, Fixed(p.brush_pressure));
    }
}

}  // namespace halvex::load
