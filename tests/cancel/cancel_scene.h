// Renders to cancel: one host and instance per depth, and three panels that between them reach
// every place a cancel can land: the map from two paths and from one curved path (the
// highlight band), the colour estimation's rows, every refinement, strokes on both sides, the
// blend, and the layer refined without a usable path.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "halvex/runtime/effect_instance.h"
#include "halvex/runtime/faults.h"
#include "halvex/runtime/host.h"
#include "halvex/runtime/mask.h"
#include "halvex/runtime/world.h"
#include "params/param_indices.h"
#include "support/pixels.h"

namespace halvex::cancel {

using runtime::Accounting;
using runtime::CallResult;
using runtime::Depth;
using runtime::EffectInstance;
using runtime::Host;
using runtime::LoadedModule;
using runtime::Mask;
using runtime::MaskKey;
using runtime::MaskShape;
using runtime::MaskVertex;
using runtime::Operation;
using runtime::OwnedWorld;
using runtime::PolygonMask;
using test::DepthTestName;
using test::Fixed;

// The scene is centred on (24, 24), which the paths and the disc in the layer use as literals, so
// a new size means new coordinates for them too.
inline constexpr int32_t kSize = 48;

// Path numbers count the masks of SceneMasks() from 1 in their order there, and 0 selects none.
// Reordering either list makes the panels pick the wrong paths.
enum PathId : int32_t {
    kNoPath = 0,
    kInside = 1,
    kOutside = 2,
    kCurved = 3,  // closed, four curved segments
    kStroke = 4,  // open, four segments across the object's edge
    kOpenLine = 5,
};

inline std::vector<Mask> SceneMasks() {
    const double r = 10;
    // 0.55 is close to the usual handle length for a quarter circle drawn as one cubic segment.
    // With r = 10 the handles are 5.5 long, given relative to their vertex.
    const double t = r * 0.55;
    MaskShape curved;
    curved.vertices = {
        MaskVertex{{24 + r, 24}, {0, -t}, {0, t}}, MaskVertex{{24, 24 + r}, {t, 0}, {-t, 0}},
        MaskVertex{{24 - r, 24}, {0, t}, {0, -t}}, MaskVertex{{24, 24 - r}, {-t, 0}, {t, 0}}};
    // The layer's disc has radius 13. The inside square's corners lie about 8.5 from the centre,
    // so it fits within the disc, and the outside square encloses it. The stroke starts and ends
    // outside the disc with its three middle points inside, so it crosses the edge twice.
    return {
        PolygonMask("inside", {{18, 18}, {30, 18}, {30, 30}, {18, 30}}),
        PolygonMask("outside", {{4, 4}, {44, 4}, {44, 44}, {4, 44}}),
        Mask{"curved", {MaskKey{0.0, curved}}},
        PolygonMask("stroke", {{6, 20}, {16, 26}, {26, 22}, {36, 28}, {44, 24}}, /*closed=*/false),
        PolygonMask("open line", {{2, 2}, {46, 40}}, /*closed=*/false),
    };
}

// One setting of the effect. The path and stroke fields hold PathId values, and Use() converts the
// four doubles to fixed point.
struct Panel {
    std::string what;
    int32_t inside;
    int32_t outside;
    bool invert;
    double thin, feather, threshold, blend;
    int32_t foreground_stroke, background_stroke;
};

// The list is built on the first call and lives until the program ends, so references to its
// panels stay valid.
inline const std::vector<Panel>& Panels() {
    static const std::vector<Panel> panels = {
        {"two paths, every refinement, strokes on both sides and the blend", kInside, kOutside,
         false, -1.5, 2, 0.5, 0.25, kStroke, kStroke},
        {"one curved path: the highlight band, inverted, with a stroke", kCurved, kNoPath, true, 1,
         0, 0, 0, kStroke, kNoPath},
        {"no usable path: the layer's own alpha refined, with a stroke", kOpenLine, kNoPath, false,
         0, 2, 0, 0, kStroke, kNoPath},
    };
    return panels;
}

// The module on a host that iterates on four threads, set up, with a layer and an output.
class CancelScene {
public:
    // The masks and both setup calls come before any value is set or frame rendered. A constructor
    // cannot use ASSERT, so a failed setup is recorded and construction goes on.
    explicit CancelScene(Depth depth) {
        host.SetMasks(SceneMasks());
        EXPECT_TRUE(effect.GlobalSetup().ok());
        EXPECT_TRUE(effect.ParamsSetup().ok());
        layer = host.MakeWorld(kSize, kSize, depth);
        output = host.MakeWorld(kSize, kSize, depth);
        // White is 32768 at 16 bits, not 65535. Any other depth is filled as 8-bit pixels.
        const int32_t full = depth == Depth::k16 ? 32768 : 255;
        for (int32_t y = 0; y < kSize; ++y) {
            for (int32_t x = 0; x < kSize; ++x) {
                const bool object = (x - 24) * (x - 24) + (y - 24) * (y - 24) < 13 * 13;
                const int32_t red = object ? full * 4 / 5 : full / 8;
                const int32_t blue = object ? full / 6 : full * 3 / 4;
                // Green is a diagonal ramp that repeats every 16 pixels, from 0 to 119 at 8 bits,
                // and ignores the object's edge. Red and blue carry the edge: 204 and 42 inside,
                // 31 and 191 outside.
                const int32_t green = full * ((x + y) % 16) / 32;
                if (depth == Depth::k16) {
                    layer.At<Pixel16>(x, y) = {
                        static_cast<uint16_t>(full), static_cast<uint16_t>(red),
                        static_cast<uint16_t>(green), static_cast<uint16_t>(blue)};
                } else {
                    layer.At<Pixel8>(x, y) = {static_cast<uint8_t>(full), static_cast<uint8_t>(red),
                                              static_cast<uint8_t>(green),
                                              static_cast<uint8_t>(blue)};
                }
            }
        }
    }

    // Sets every field a panel has, including those that are zero, so one scene can go from panel
    // to panel with nothing left from the last.
    void Use(const Panel& panel) {
        effect.SetValue(kForegroundInsideParam, panel.inside);
        effect.SetValue(kBackgroundOutsideParam, panel.outside);
        effect.SetValue(kInvertExtractionParam, panel.invert ? 1 : 0);
        effect.SetValue(kEdgeThinParam, Fixed(panel.thin));
        effect.SetValue(kEdgeFeatherParam, Fixed(panel.feather));
        effect.SetValue(kEdgeThresholdParam, Fixed(panel.threshold));
        effect.SetValue(kBlendWithOriginalParam, Fixed(panel.blend));
        effect.SetValue(kCleanupSlots[kFirstForegroundCleanupSlot].path, panel.foreground_stroke);
        effect.SetValue(kCleanupSlots[kFirstBackgroundCleanupSlot].path, panel.background_stroke);
    }

    CallResult Render() { return effect.Render(layer.world(), output.world()); }

    // Members are built in this order and destroyed in reverse. The effect is made from the host
    // and the module, so both must stay declared above it.
    Host host{{.threads = 4}};
    LoadedModule module = LoadedModule::Load(HALVEX_MODULE_PATH);
    EffectInstance effect{host, module};
    OwnedWorld layer;
    OwnedWorld output;
};

}  // namespace halvex::cancel
