// The frame the tests of whole renders render: a red disc, antialiased, on a blue background, with
// an inside path inside the disc, an outside path around it and a few more paths, on a host
// that has loaded the module and run global and parameter setup, as a compositing host would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "halvex/runtime/effect_instance.h"
#include "halvex/runtime/host.h"
#include "halvex/runtime/loader.h"
#include "halvex/runtime/mask.h"
#include "halvex/runtime/world.h"
#include "params/param_indices.h"
#include "support/pixels.h"

namespace halvex::test {

using runtime::Accounting;
using runtime::CallResult;
using runtime::Depth;
using runtime::EffectInstance;
using runtime::Host;
using runtime::HostOptions;
using runtime::LoadedModule;
using runtime::OwnedWorld;
using runtime::PolygonMask;

struct Colour {
    int32_t red, green, blue;
};

inline constexpr Colour kDiscColour{200, 40, 40};
inline constexpr Colour kBackgroundColour{30, 60, 200};

// The layer's masks; mask n answers to path identifier n.
enum PathId : int32_t {
    kNoPath = 0,
    kInsideSquare = 1,   // well inside the disc
    kOutsideSquare = 2,  // around the disc, inside the layer
    kWholeLayer = 3,
    kOpenLine = 4,
    kStrokeLine = 5,  // an open path across the disc's edge, for cleanup strokes
    kMissingPath = 9,
};

inline int32_t SquaredDistance(const Pixel& p, const Colour& c, Depth depth) {
    const int32_t dr = p.red - Level(depth, c.red);
    const int32_t dg = p.green - Level(depth, c.green);
    const int32_t db = p.blue - Level(depth, c.blue);
    return dr * dr + dg * dg + db * db;
}

// The frame and the module on one host.
class RenderScene {
public:
    static constexpr int32_t kSize = 48;
    static constexpr double kDiscCentre = 24.0;
    static constexpr double kDiscRadius = 13.0;

    explicit RenderScene(Depth depth, HostOptions options = {}) : host(options), depth_(depth) {
        host.SetMasks({
            PolygonMask("inside", {{18, 18}, {30, 18}, {30, 30}, {18, 30}}),
            PolygonMask("outside", {{4, 4}, {44, 4}, {44, 44}, {4, 44}}),
            PolygonMask("whole layer", {{0, 0}, {48, 0}, {48, 48}, {0, 48}}),
            PolygonMask("open line", {{2, 2}, {46, 40}}, /*closed=*/false),
            PolygonMask("stroke", {{24, 2}, {24, 46}}, /*closed=*/false),
        });
        layer = MakeDiscLayer();
        EXPECT_EQ(effect.GlobalSetup().error, 0);
        EXPECT_EQ(effect.ParamsSetup().error, 0);
        SetPaths(kInsideSquare, kOutsideSquare);
        after_setup_ = host.accounting();
    }

    // True when the effect holds what global setup left it (its global data) and nothing
    // else: every render gave back all it took.
    ::testing::AssertionResult HoldsOnlyItsGlobals() const {
        Accounting now = host.accounting();
        now.host_worlds = after_setup_.host_worlds;
        if (now == after_setup_) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "left: worlds " << now.live_worlds - after_setup_.live_worlds << ", handles "
               << now.live_handles - after_setup_.live_handles << ", locked "
               << now.locked_handles - after_setup_.locked_handles << ", paths "
               << now.checked_out_paths - after_setup_.checked_out_paths << ", segments "
               << now.prepared_segments - after_setup_.prepared_segments << ", services "
               << now.acquired_services - after_setup_.acquired_services << ", bytes "
               << now.live_bytes - after_setup_.live_bytes;
    }

    Depth depth() const { return depth_; }

    void SetPaths(int32_t inside, int32_t outside) {
        effect.SetValue(kForegroundInsideParam, inside);
        effect.SetValue(kBackgroundOutsideParam, outside);
    }
    void SetSlider(int32_t index, double value) { effect.SetValue(index, Fixed(value)); }

    // The coverage of pixel (x, y) by the disc, from 8 x 8 samples.
    static double DiscCoverage(int32_t x, int32_t y) {
        int32_t inside = 0;
        for (int32_t j = 0; j < 8; ++j) {
            for (int32_t i = 0; i < 8; ++i) {
                const double dx = x + (i + 0.5) / 8.0 - kDiscCentre;
                const double dy = y + (j + 0.5) / 8.0 - kDiscCentre;
                if (dx * dx + dy * dy < kDiscRadius * kDiscRadius) ++inside;
            }
        }
        return inside / 64.0;
    }

    // An output world of the layer's depth whose every byte is 0xA5, so that writes show.
    OwnedWorld MakeOutput(int32_t width = kSize, int32_t height = kSize) {
        OwnedWorld output = host.MakeWorld(width, height, depth_);
        for (int32_t y = 0; y < height; ++y) {
            std::memset(output.Row<Pixel8>(y), 0xA5,
                        static_cast<std::size_t>(width * runtime::PixelBytes(depth_)));
        }
        return output;
    }

    CallResult Render(OwnedWorld& output) { return effect.Render(layer.world(), output.world()); }

    Host host;
    LoadedModule module = LoadedModule::Load(HALVEX_MODULE_PATH);
    EffectInstance effect{host, module};
    OwnedWorld layer;

private:
    OwnedWorld MakeDiscLayer() {
        OwnedWorld world = host.MakeWorld(kSize, kSize, depth_);
        for (int32_t y = 0; y < kSize; ++y) {
            for (int32_t x = 0; x < kSize; ++x) {
                const double c = DiscCoverage(x, y);
                auto mix = [&](int32_t disc, int32_t background) {
                    const double v = Level(depth_, disc) * c + Level(depth_, background) * (1 - c);
                    return static_cast<int32_t>(std::lround(v));
                };
                Write(world, x, y,
                      {FullAlpha(depth_), mix(kDiscColour.red, kBackgroundColour.red),
                       mix(kDiscColour.green, kBackgroundColour.green),
                       mix(kDiscColour.blue, kBackgroundColour.blue)});
            }
        }
        return world;
    }

    Depth depth_;
    Accounting after_setup_;
};

}  // namespace halvex::test
