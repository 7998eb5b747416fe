// Eight renders at once on eight threads, through two instances of the module on one host whose
// iteration also runs on eight threads: each frame must come out byte for byte as it does when
// rendered alone on a single thread. Renders share the module's global data and the host, and
// nothing else.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "load_scene.h"

namespace halvex::load {
namespace {

using runtime::Accounting;
using runtime::CallResult;
using runtime::CallSettings;
using runtime::LoadedModule;

constexpr int32_t kRenders = 8;

// Two panels, so that renders at once run different stages: two paths with a stroke, thin and
// feather; one path (the highlight band) inverted, with threshold and blend.
FrameParams PanelOf(int32_t instance) {
    FrameParams p = ParamsOfFrame(0);
    if (instance == 1) {
        p = ParamsOfFrame(2);
        p.invert = true;
        p.threshold = 0.5;
        p.blend = 0.25;
        p.background_stroke = kStroke;
    } else {
        p.thin = -1.5;
        p.feather = 3;
    }
    return p;
}

// Render j: its own layer and its own time, so that the masks stand elsewhere.
CallSettings SettingsOf(int32_t render) {
    CallSettings settings;
    settings.current_time = 25 * render;
    return settings;
}

// Two instances of the module on one host, set up with the two panels, and the layers.
struct Renderer {
    Renderer(const LoadedModule& module, int32_t threads, Depth depth)
        : host({.threads = threads}) {
        host.SetMasks(LayerMasks());
        for (int32_t i = 0; i < 2; ++i) {
            instances.push_back(std::make_unique<EffectInstance>(host, module));
            EffectInstance& effect = *instances.back();
            EXPECT_TRUE(effect.GlobalSetup().ok());
            EXPECT_TRUE(effect.ParamsSetup().ok());
            Apply(PanelOf(i), effect);
        }
        for (int32_t j = 0; j < kRenders; ++j) {
            layers.push_back(MakeLayer(host, depth, j));
            outputs.push_back(host.MakeWorld(kLayerSize, kLayerSize, depth));
        }
    }

    CallResult Render(int32_t j) {
        return instances[static_cast<std::size_t>(j % 2)]->Render(
            layers[static_cast<std::size_t>(j)].world(),
            outputs[static_cast<std::size_t>(j)].world(), SettingsOf(j));
    }

    Host host;
    std::vector<std::unique_ptr<EffectInstance>> instances;
    std::vector<OwnedWorld> layers;
    std::vector<OwnedWorld> outputs;
};

class ConcurrentRenders : public testing::TestWithParam<Depth> {};

INSTANTIATE_TEST_SUITE_P(Depths, ConcurrentRenders, testing::Values(Depth::k8, Depth::k16),
                         [](const auto& depth_info) {
                             return depth_info.param == Depth::k16 ? std::string("Deep") : "Byte";
                         });

TEST_P(ConcurrentRenders, EightAtOnceMatchTheirSingleThreadedBytes) {
    const LoadedModule module = LoadedModule::Load(HALVEX_MODULE_PATH);

    Renderer alone(module, 1, GetParam());
    std::vector<std::vector<uint8_t>> expected;
    for (int32_t j = 0; j < kRenders; ++j) {
        const CallResult result = alone.Render(j);
        ASSERT_EQ(result.error, kHostErrorNone) << "render " << j << ": " << result.message();
        expected.push_back(PixelBytesOf(alone.outputs[static_cast<std::size_t>(j)]));
    }
    // Every render differs from every other, so that one thread's frame landing in another's
    // output would show.
    for (int32_t a = 0; a < kRenders; ++a) {
        for (int32_t b = a + 1; b < kRenders; ++b) {
            ASSERT_NE(expected[static_cast<std::size_t>(a)], expected[static_cast<std::size_t>(b)])
                << a << " and " << b;
        }
    }

    Renderer together(module, kRenders, GetParam());
    const Accounting before = together.host.accounting();
    std::array<HostError, kRenders> errors{};
    std::latch start(kRenders);
    std::vector<std::thread> threads;
    for (int32_t j = 0; j < kRenders; ++j) {
        threads.emplace_back([&, j] {
            start.arrive_and_wait();  // all eight in flight at once
            errors[static_cast<std::size_t>(j)] = together.Render(j).error;
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (int32_t j = 0; j < kRenders; ++j) {
        SCOPED_TRACE(testing::Message() << "render " << j);
        EXPECT_EQ(errors[static_cast<std::size_t>(j)], kHostErrorNone);
        EXPECT_TRUE(PixelBytesOf(together.outputs[static_cast<std::size_t>(j)]) ==
                    expected[static_cast<std::size_t>(j)])
            << "differs from the same render alone on one thread";
    }
    EXPECT_EQ(together.host.accounting(), before);
}

}  // namespace
}  // namespace halvex::load
