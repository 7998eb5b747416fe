// Whole frames from the loaded module on our host, with real masks, at both depths.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/render_scene.h"

namespace halvex::test {
namespace {

// Each test runs once per depth. GoogleTest builds a new fixture for every run, so a test may
// change the scene's layer, paths and sliders without restoring them.
class RenderTest : public ::testing::TestWithParam<Depth> {
protected:
    RenderScene scene{GetParam()};
    Depth depth() const { return GetParam(); }
    // The alpha of an opaque pixel at the current depth, which lets one test body serve both pixel
    // formats.
    int32_t full() const { return FullAlpha(depth()); }
};

INSTANTIATE_TEST_SUITE_P(Depths, RenderTest, ::testing::Values(Depth::k8, Depth::k16),
                         DepthTestName);

// Pixels by where they lie against the disc's antialiased edge.
enum class Place { kInside, kOutside, kEdge };

// Only full or zero coverage counts as certain; a coverage of 0.01 or 0.99 is already edge. The
// exact comparisons keep every partly covered pixel out of the strict checks for inside and
// outside.
Place PlaceOf(int32_t x, int32_t y) {
    const double c = RenderScene::DiscCoverage(x, y);
    return c == 1.0 ? Place::kInside : c == 0.0 ? Place::kOutside : Place::kEdge;
}

TEST_P(RenderTest, ADiscBetweenItsPathsIsKeyedWithASoftDecontaminatedEdge) {
    OwnedWorld output = scene.MakeOutput();
    const CallResult result = scene.Render(output);
    ASSERT_EQ(result.error, 0) << result.message();
    EXPECT_TRUE(result.out.out_flags & kOutFlagRenderSucceeded);

    int32_t soft_pixels = 0;
    int32_t pulled_towards_disc = 0;
    for (int32_t y = 0; y < RenderScene::kSize; ++y) {
        for (int32_t x = 0; x < RenderScene::kSize; ++x) {
            const Pixel in = Read(scene.layer, x, y);
            const Pixel out = Read(output, x, y);
            switch (PlaceOf(x, y)) {
                case Place::kInside:
                    // The whole pixel is compared, so the key may change neither the colour nor
                    // the alpha inside the disc.
                    ASSERT_EQ(out, in) << "inside the disc at " << x << ", " << y;
                    break;
                case Place::kOutside:
                    ASSERT_EQ(out.alpha, 0) << "outside the disc at " << x << ", " << y;
                    break;
                case Place::kEdge:
                    if (out.alpha > 0 && out.alpha < full()) ++soft_pixels;
                    // Fully transparent edge pixels are left out, as their colour does not show.
                    if (out.alpha > 0) {
                        // The background's share of the colour is taken out, never added.
                        const int32_t before = SquaredDistance(in, kDiscColour, depth());
                        const int32_t after = SquaredDistance(out, kDiscColour, depth());
                        ASSERT_LE(after, before) << "edge at " << x << ", " << y;
                        // Counted separately because the assertion above also holds when the
                        // colour is unchanged.
                        if (after < before) ++pulled_towards_disc;
                    }
                    break;
            }
        }
    }
    // These minimums keep the edge checks from passing emptily: a hard key would give no soft
    // pixels, and a render that skipped decontamination would pull no colour towards the disc.
    EXPECT_GT(soft_pixels, 20);
    EXPECT_GT(pulled_towards_disc, 20);
    EXPECT_TRUE(scene.HoldsOnlyItsGlobals());
}

TEST_P(RenderTest, InvertExtractionKeepsTheBackgroundInstead) {
    // Rendered before the parameter changes, as the reference for the comparison pixel by pixel.
    OwnedWorld normal = scene.MakeOutput();
    ASSERT_EQ(scene.Render(normal).error, 0);

    scene.effect.SetValue(kInvertExtractionParam, 1);
    OwnedWorld inverted = scene.MakeOutput();
    const CallResult result = scene.Render(inverted);
    ASSERT_EQ(result.error, 0) << result.message();
    EXPECT_TRUE(result.out.out_flags & kOutFlagRenderSucceeded);

    for (int32_t y = 0; y < RenderScene::kSize; ++y) {
        for (int32_t x = 0; x < RenderScene::kSize; ++x) {
            const int32_t a = Read(normal, x, y).alpha;
            const int32_t b = Read(inverted, x, y).alpha;
            switch (PlaceOf(x, y)) {
                case Place::kInside:
                    ASSERT_EQ(b, 0) << x << ", " << y;
                    break;
                case Place::kOutside:
                    ASSERT_EQ(b, full()) << x << ", " << y;
                    break;
                case Place::kEdge:
                    // Opacities of the two keys add up to one, up to their rounding.
                    ASSERT_NEAR(a + b, full(), 2) << x << ", " << y;
                    break;
            }
        }
    }
}

TEST_P(RenderTest, WithoutAUsablePathTheLayerItselfIsRefined) {
    // "Edge Threshold" 0.5 on the layer's own alpha; the worked levels of the threshold.
    struct Level {
        int32_t in, out;
    };
    const std::vector<Level> levels8 = {{255, 255}, {254, 254}, {200, 200}, {150, 136}, {128, 67},
                                        {127, 64},  {100, 6},   {50, 0},    {0, 0}};
    const std::vector<Level> levels16 = {{32768, 32768}, {32767, 32767}, {16383, 8192}, {0, 0}};
    const std::vector<Level>& levels = depth() == Depth::k16 ? levels16 : levels8;
    for (int32_t y = 0; y < RenderScene::kSize; ++y) {
        for (int32_t x = 0; x < RenderScene::kSize; ++x) {
            Pixel p = Read(scene.layer, x, y);
            // The levels repeat across the columns. At 8 bits there are nine, so column 13 takes
            // entry 4: alpha 128 goes in and 67 is expected out.
            p.alpha = levels[static_cast<std::size_t>(x) % levels.size()].in;
            Write(scene.layer, x, y, p);
        }
    }
    scene.SetSlider(kEdgeThresholdParam, 0.5);

    // Three ways to have no usable path: none chosen, an open path chosen for both, and a path
    // that does not exist. All must lead to the same frame.
    const std::pair<int32_t, int32_t> no_usable_paths[] = {
        {kNoPath, kNoPath}, {kOpenLine, kOpenLine}, {kMissingPath, kNoPath}};
    for (const auto& [inside, outside] : no_usable_paths) {
        SCOPED_TRACE("paths " + std::to_string(inside) + ", " + std::to_string(outside));
        scene.SetPaths(inside, outside);
        OwnedWorld output = scene.MakeOutput();
        const CallResult result = scene.Render(output);
        ASSERT_EQ(result.error, 0) << result.message();
        EXPECT_TRUE(result.out.out_flags & kOutFlagRenderSucceeded);
        for (int32_t y = 0; y < RenderScene::kSize; ++y) {
            for (int32_t x = 0; x < RenderScene::kSize; ++x) {
                // The expected pixel starts from the layer, so the colours must come through
                // untouched and only alpha follows the table.
                Pixel expected = Read(scene.layer, x, y);
                expected.alpha = levels[static_cast<std::size_t>(x) % levels.size()].out;
                ASSERT_EQ(Read(output, x, y), expected) << x << ", " << y;
            }
        }
    }
}

TEST_P(RenderTest, AMissingClassGivesAnExactCopyWithoutTheSuccessFlag) {
    // The inside path covers the whole layer: no pixel is certain background, none uncertain.
    scene.SetPaths(kWholeLayer, kOutsideSquare);
    // Refinement, strokes and blend would all change the frame if they ran.
    scene.SetSlider(kEdgeThresholdParam, 0.5);
    scene.SetSlider(kEdgeFeatherParam, 2);
    scene.SetSlider(kBlendWithOriginalParam, 0.5);
    scene.effect.SetValue(kCleanupSlots[8].path, kStrokeLine);
    if (depth() == Depth::k16) {
        // Values of full host scale pass unchanged.
        Pixel p = Read(scene.layer, 3, 3);
        p.red = 32768;
        Write(scene.layer, 3, 3, p);
    }

    OwnedWorld output = scene.MakeOutput();
    const CallResult result = scene.Render(output);
    EXPECT_EQ(result.error, 0) << result.message();
    // The missing flag is the only sign that no key was made, as the call itself returns 0.
    EXPECT_FALSE(result.out.out_flags & kOutFlagRenderSucceeded);
    EXPECT_TRUE(SamePixels(output, scene.layer));
}

TEST_P(RenderTest, BlendWithOriginalAtOneGivesTheInputExactly) {
    scene.SetSlider(kBlendWithOriginalParam, 1.0);
    // Without the blend, the key and this feather would alter the frame, so equality with the
    // layer shows that the original fully replaces the result.
    scene.SetSlider(kEdgeFeatherParam, 1.5);
    OwnedWorld output = scene.MakeOutput();
    const CallResult result = scene.Render(output);
    ASSERT_EQ(result.error, 0) << result.message();
    // The flag tells this frame from the plain copy given when a class is missing: here all stages
    // ran and the blend came last.
    EXPECT_TRUE(result.out.out_flags & kOutFlagRenderSucceeded);
    EXPECT_TRUE(SamePixels(output, scene.layer));
}

TEST_P(RenderTest, AnOutputOfAnotherSizeIsRefusedUntouched) {
    struct Case {
        int32_t width, height;
        const char* message;
    };
    // One output is too short and the other too wide, so each dimension is checked by itself and
    // in both directions.
    const Case cases[] = {
        {48, 40, "Halvex Key cannot render a 48 x 40 output from a 48 x 48 input layer."},
        {50, 48, "Halvex Key cannot render a 50 x 48 output from a 48 x 48 input layer."},
    };
    for (const Case& c : cases) {
        OwnedWorld output = scene.MakeOutput(c.width, c.height);
        // A second world made the same way records what the output held before the render.
        OwnedWorld untouched = scene.MakeOutput(c.width, c.height);
        // Making the worlds may have used the host, so the count starts again just before the
        // render.
        scene.host.ResetCallCounts();
        const CallResult result = scene.Render(output);
        EXPECT_EQ(result.error, kHostErrorBadCallbackParameter);
        EXPECT_TRUE(result.out.out_flags & kOutFlagDisplayMessage);
        EXPECT_FALSE(result.out.out_flags & kOutFlagRenderSucceeded);
        EXPECT_EQ(result.message(), c.message);
        EXPECT_TRUE(SamePixels(output, untouched));
        // Nothing was asked of the host but the message.
        EXPECT_EQ(scene.host.CallCount(), 1);
    }
}

TEST_P(RenderTest, AnOutputOfAnotherDepthIsRefusedUntouched) {
    const Depth other = depth() == Depth::k16 ? Depth::k8 : Depth::k16;
    constexpr int32_t kSize = RenderScene::kSize;
    // Size matches the layer here, so depth alone can cause the refusal.
    OwnedWorld output = scene.host.MakeWorld(kSize, kSize, other);
    scene.host.ResetCallCounts();
    const CallResult result = scene.Render(output);
    EXPECT_EQ(result.error, kHostErrorBadCallbackParameter);
    EXPECT_TRUE(result.out.out_flags & kOutFlagDisplayMessage);
    EXPECT_EQ(result.message(), std::string("Halvex Key cannot render a ") + DepthName(other) +
                                    " output from a " + DepthName(depth()) + " input layer.");
    // A newly made world of the same size and depth serves as the untouched reference.
    EXPECT_TRUE(SamePixels(output, scene.host.MakeWorld(kSize, kSize, other)));
    EXPECT_EQ(scene.host.CallCount(), 1);
}

// Every stage that can differ between threads: iterations, the strokes' random numbers, the
// band, feather, thin and blend.
void SetEverything(RenderScene& scene) {
    scene.SetSlider(kEdgeThresholdParam, 0.25);
    scene.SetSlider(kEdgeThinParam, -0.5);
    scene.SetSlider(kEdgeFeatherParam, 1.5);
    scene.SetSlider(kBlendWithOriginalParam, 0.25);
    scene.effect.SetValue(kCleanupSlots[0].path, kStrokeLine);
    scene.effect.SetValue(kCleanupSlots[9].path, kStrokeLine);
    scene.SetSlider(kCleanupSlots[9].brush_radius, 3);
}

TEST_P(RenderTest, RendersAtOnceOnTwoThreadsMatchOneRenderAlone) {
    SetEverything(scene);
    OwnedWorld alone = scene.MakeOutput();
    // The lone render comes first and is finished before the threads start, so it cannot be
    // disturbed by them.
    ASSERT_EQ(scene.Render(alone).error, 0);

    OwnedWorld first = scene.MakeOutput();
    OwnedWorld second = scene.MakeOutput();
    CallResult first_result, second_result;
    // Both threads share the scene, its host and its effect instance, but each has its own output
    // and result. State kept between calls in the module or the instance would show up as
    // differing pixels.
    std::thread a([&] { first_result = scene.Render(first); });
    std::thread b([&] { second_result = scene.Render(second); });
    // Both joins must come before the results are read, since the threads write them without a
    // lock.
    a.join();
    b.join();
    EXPECT_EQ(first_result.error, 0);
    EXPECT_EQ(second_result.error, 0);
    EXPECT_TRUE(SamePixels(first, alone));
    EXPECT_TRUE(SamePixels(second, alone));
    // Checked after both renders have ended; while one is running it still holds its own worlds
    // and handles.
    EXPECT_TRUE(scene.HoldsOnlyItsGlobals());
}

TEST_P(RenderTest, TheFrameIsTheSameAtAnyThreadCount) {
    SetEverything(scene);
    OwnedWorld reference = scene.MakeOutput();
    ASSERT_EQ(scene.Render(reference).error, 0);
    for (const int32_t threads : {1, 3, 8}) {
        // The thread count is fixed when a scene is built, so each count needs a new scene with
        // the same settings applied again.
        RenderScene other(depth(), {.threads = threads});
        SetEverything(other);
        OwnedWorld output = other.MakeOutput();
        ASSERT_EQ(other.Render(output).error, 0);
        // Strokes draw random numbers, so this holds only if those numbers do not depend on which
        // thread handles a row or in what order.
        EXPECT_TRUE(SamePixels(output, reference)) << threads << " threads";
    }
}

}  // namespace
}  // namespace halvex::test
