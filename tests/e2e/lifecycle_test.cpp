// The module's whole life on our host, in the order a compositing host drives it.
#include <gtest/gtest.h>

#include "support/render_scene.h"

namespace halvex::test {
namespace {

TEST(Lifecycle, SetupPanelRenderAndSetdownLeaveTheHostAsItWas) {
    Host host;
    // The disc below has radius 13 around (24, 24). The first square lies wholly within it and the
    // second encloses it, which leaves the disc's edge in the undecided band between the paths.
    host.SetMasks({
        PolygonMask("inside", {{18, 18}, {30, 18}, {30, 30}, {18, 30}}),
        PolygonMask("outside", {{4, 4}, {44, 4}, {44, 44}, {4, 44}}),
    });
    const LoadedModule module = LoadedModule::Load(HALVEX_MODULE_PATH);
    OwnedWorld layer = host.MakeWorld(48, 48, Depth::k8);
    for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 0; x < 48; ++x) {
            const bool disc = (x - 24) * (x - 24) + (y - 24) * (y - 24) < 13 * 13;
            layer.At<Pixel8>(x, y) = disc ? Pixel8{255, 200, 40, 40} : Pixel8{255, 30, 60, 200};
        }
    }
    OwnedWorld output = host.MakeWorld(48, 48, Depth::k8);
    {
        // The inner block ends the effect's life before the host's accounts are read.
        EffectInstance effect(host, module);
        ASSERT_EQ(effect.GlobalSetup().error, 0);
        ASSERT_EQ(effect.ParamsSetup().error, 0);
        ASSERT_EQ(effect.params().size(), static_cast<std::size_t>(kParamCount));

        // The defaults name the layer's first two masks: two paths, so no highlight radius.
        const CallResult panel = effect.UpdateParamsUi();
        ASSERT_EQ(panel.error, 0) << panel.message();
        ASSERT_TRUE(effect.panel().contains(kSingleMaskHighlightRadiusParam));
        // The highlight radius belongs to single-path use, so with two paths its control must be
        // disabled.
        EXPECT_TRUE(effect.panel().at(kSingleMaskHighlightRadiusParam).ui_flags &
                    kParamUiFlagDisabled);

        const CallResult frame = effect.Render(layer.world(), output.world());
        ASSERT_EQ(frame.error, 0) << frame.message();
        EXPECT_TRUE(frame.out.out_flags & kOutFlagRenderSucceeded);
        EXPECT_EQ(output.At<Pixel8>(24, 24).alpha, 255);
        // (24, 8) is 16 pixels from the centre, outside the disc but still inside the larger
        // square, so its zero alpha must come from the colours and not from the path alone.
        EXPECT_EQ(output.At<Pixel8>(24, 8).alpha, 0);

        EXPECT_EQ(effect.GlobalSetdown().error, 0);
    }
    EXPECT_TRUE(host.accounting().EffectHoldsNothing());
}

}  // namespace
}  // namespace halvex::test
