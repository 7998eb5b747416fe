// The effect module driven through its whole lifecycle on our host: the instance keeps what
// a host keeps (global data, parameters, panel), renders leave nothing behind on any path,
// and the output does not depend on the thread count.
#include <gtest/gtest.h>

#ifdef HALVEX_MODULE_PATH

#include <cstring>
#include <thread>
#include <vector>

#include "halvex/runtime/effect_instance.h"
#include "halvex/runtime/host.h"
#include "support/fault_sweep.h"
#include "support/pixels.h"

namespace halvex::runtime {
namespace {

constexpr int32_t kSize = 40;
constexpr int32_t kBlendWithOriginal = 114;

// A layer with a light square on a dark ground, and an inside and an outside mask around
// its edge.
void SetUpLayer(Host& host, OwnedWorld& layer) {
    for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
            const bool light = x >= 12 && x < 28 && y >= 12 && y < 28;
            layer.At<Pixel8>(x, y) = light ? Pixel8{255, 240, 220, 200} : Pixel8{255, 20, 30, 40};
        }
    }
    host.SetMasks({PolygonMask("inside", {{15, 15}, {25, 15}, {25, 25}, {15, 25}}),
                   PolygonMask("outside", {{5, 5}, {35, 5}, {35, 35}, {5, 35}})});
}

class EffectInstanceTest : public testing::Test {
protected:
    void SetUp() override {
        SetUpLayer(host, layer);
        ASSERT_TRUE(effect.GlobalSetup().ok());
        ASSERT_TRUE(effect.ParamsSetup().ok());
    }

    Host host{{.threads = 4}};
    LoadedModule module = LoadedModule::Load(HALVEX_MODULE_PATH);
    OwnedWorld layer = host.MakeWorld(kSize, kSize, Depth::k8);
    OwnedWorld output = host.MakeWorld(kSize, kSize, Depth::k8);
    EffectInstance effect{host, module};
};

TEST_F(EffectInstanceTest, KeepsTheParametersTheModuleDeclares) {
    const CallResult setup = effect.ParamsSetup();
    EXPECT_EQ(static_cast<int32_t>(effect.params().size()), setup.out.num_params);
    EXPECT_EQ(effect.param(0).type, kParamTypeLayer);
    // Path parameters start on the masks their defaults name.
    EXPECT_EQ(effect.param(1).u.path.path_id, 1);
    EXPECT_EQ(effect.param(13).u.path.path_id, 2);
    EXPECT_EQ(effect.param(3).u.path.path_id, 0);

    effect.SetValue(kBlendWithOriginal, 0x8000);
    EXPECT_EQ(effect.param(kBlendWithOriginal).u.slider.value, 0x8000);
    EXPECT_THROW(effect.SetValue(2, 1), std::invalid_argument);  // a group start holds no value
    EXPECT_THROW(effect.param(static_cast<int32_t>(effect.params().size())), std::out_of_range);
}

TEST_F(EffectInstanceTest, ARenderSucceedsAndLeavesNothingBehind) {
    const Accounting before = host.accounting();
    const CallResult result = effect.Render(layer.world(), output.world());
    EXPECT_EQ(result.error, kHostErrorNone) << result.message();
    EXPECT_NE(result.out.out_flags & kOutFlagRenderSucceeded, 0u);
    EXPECT_EQ(host.accounting(), before);
    // Inside the inside mask the layer is kept opaque; far outside it is cleared.
    EXPECT_EQ(output.At<Pixel8>(20, 20).alpha, 255);
    EXPECT_EQ(output.At<Pixel8>(1, 1).alpha, 0);
}

TEST_F(EffectInstanceTest, TheOutputDoesNotDependOnTheThreadCount) {
    ASSERT_TRUE(effect.Render(layer.world(), output.world()).ok());
    for (int32_t threads : {1, 8}) {
        SCOPED_TRACE(threads);
        Host other({.threads = threads});
        OwnedWorld other_layer = other.MakeWorld(kSize, kSize, Depth::k8);
        OwnedWorld other_output = other.MakeWorld(kSize, kSize, Depth::k8);
        SetUpLayer(other, other_layer);
        EffectInstance other_effect(other, module);
        ASSERT_TRUE(other_effect.GlobalSetup().ok());
        ASSERT_TRUE(other_effect.ParamsSetup().ok());
        ASSERT_TRUE(other_effect.Render(other_layer.world(), other_output.world()).ok());
        EXPECT_EQ(test::PixelBytesOf(other_output), test::PixelBytesOf(output));
    }
}

TEST_F(EffectInstanceTest, RendersOnSeveralThreadsAtOnceAgree) {
    ASSERT_TRUE(effect.Render(layer.world(), output.world()).ok());
    const Accounting before = host.accounting();
    std::vector<OwnedWorld> outputs;
    for (int i = 0; i < 4; ++i) outputs.push_back(host.MakeWorld(kSize, kSize, Depth::k8));
    std::vector<HostError> errors(outputs.size(), -1);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        threads.emplace_back(
            [&, i] { errors[i] = effect.Render(layer.world(), outputs[i].world()).error; });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_EQ(errors[i], kHostErrorNone);
        EXPECT_EQ(test::PixelBytesOf(outputs[i]), test::PixelBytesOf(output));
    }
    Accounting after = host.accounting();
    after.host_worlds -= static_cast<int64_t>(outputs.size());
    EXPECT_EQ(after, before);
}

// Every host call of a render, failed in turn: the render gives everything back each time.
TEST_F(EffectInstanceTest, EveryFailingHostCallOfARenderLeavesNothingBehind) {
    const Accounting before = host.accounting();
    host.ResetCallCounts();
    ASSERT_TRUE(effect.Render(layer.world(), output.world()).ok());
    const int64_t calls = host.CallCount();
    ASSERT_GT(calls, 10);
    constexpr HostError kInjected = 1001;
    test::FailEveryCallInOrder(
        host, calls, kInjected, [&] { return effect.Render(layer.world(), output.world()); },
        [&](int64_t n, const CallResult& result) {
            const std::vector<Operation> failed = host.injected_faults();
            ASSERT_EQ(failed.size(), 1u) << "host call " << n;
            SCOPED_TRACE(testing::Message()
                         << "host call " << n << " of " << calls << ", " << OperationName(failed[0])
                         << ", render answered " << result.error);
            EXPECT_EQ(host.accounting(), before);
        });
}

TEST_F(EffectInstanceTest, ACancelledRenderReturnsTheCancelAndLeavesNothingBehind) {
    const Accounting before = host.accounting();
    host.Cancel();
    const CallResult result = effect.Render(layer.world(), output.world());
    EXPECT_EQ(result.error, kHostErrorInterrupted);
    EXPECT_EQ(host.accounting(), before);
}

TEST_F(EffectInstanceTest, ThePanelIsReadBackAfterAnUpdate) {
    const CallResult result = effect.UpdateParamsUi();
    EXPECT_TRUE(result.ok()) << result.message();
    EXPECT_FALSE(effect.panel().empty());
    for (const auto& [index, def] : effect.panel()) {
        EXPECT_GT(index, 0);
        EXPECT_LT(index, static_cast<int32_t>(effect.params().size()));
        EXPECT_EQ(def.type, effect.param(index).type);
    }
}

TEST_F(EffectInstanceTest, AboutWritesTheMessage) {
    const CallResult about = effect.About();
    EXPECT_TRUE(about.ok());
    EXPECT_EQ(about.message().rfind("Halvex Key", 0), 0u) << about.message();
}

TEST(EffectInstanceLifecycle, SetdownGivesEverythingBack) {
    Host host;
    LoadedModule module = LoadedModule::Load(HALVEX_MODULE_PATH);
    {
        EffectInstance effect(host, module);
        ASSERT_TRUE(effect.GlobalSetup().ok());
        EXPECT_NE(effect.global_data(), nullptr);
        EXPECT_EQ(host.accounting().loaded_string_tables, 1);
        EXPECT_TRUE(effect.GlobalSetdown().ok());
        EXPECT_EQ(effect.global_data(), nullptr);
        EXPECT_TRUE(host.accounting().EffectHoldsNothing());
        ASSERT_TRUE(effect.GlobalSetup().ok());
    }
    // An instance that ends while set up sends global setdown itself.
    EXPECT_TRUE(host.accounting().EffectHoldsNothing());
}

}  // namespace
}  // namespace halvex::runtime

#endif  // HALVEX_MODULE_PATH
