// The render's list of stages: which stages run for which paths and settings, in what order,
// and the progress total their shares add up to.
#include "render/render_stages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "halvex/runtime/call_records.h"
#include "params/param_indices.h"
#include "render/render.h"
#include "support/render_scene.h"

namespace halvex::test {
namespace {

class StageLog : public StageObserver {
public:
    void StageStarts(std::string_view stage) override { started.emplace_back(stage); }
    void StageEnds(std::string_view stage) override {
        EXPECT_EQ(stage, started.back()) << "stages do not nest";
    }

    std::vector<std::string> started;
};

// The effect's own render on the scene's records, as the module would run it.
struct ObservedRender {
    HostError error = kHostErrorNone;
    uint32_t out_flags = 0;
    std::vector<std::string> stages;
};

ObservedRender RenderObserved(RenderScene& scene, OwnedWorld& output) {
    std::vector<ParamDef> params = scene.effect.params();
    params[kInputLayerParam].u.layer = scene.layer.world();
    std::vector<ParamDef*> pointers;
    for (ParamDef& def : params) pointers.push_back(&def);
    runtime::CallRecords call(scene.host, scene.effect.settings(), scene.effect.global_data());
    StageLog log;
    ObservedRender result;
    result.error = Render(&call.in, &call.out, pointers.data(), output.get(), &log);
    result.out_flags = call.out.out_flags;
    result.stages = log.started;
    return result;
}

using Stages = std::vector<std::string>;

TEST(RenderStages, EachFrameRunsItsStagesInOrderAndCountsTheirShares) {
    const Stages extraction = {"path mode", "region map", "class check", "colour estimates",
                               "smoothing and alpha"};
    const auto with = [](Stages stages, const Stages& more) {
        stages.insert(stages.end(), more.begin(), more.end());
        return stages;
    };
    struct Case {
        const char* what;
        std::function<void(RenderScene&)> arrange;
        Stages stages;   // between the set-up and the teardown
        int32_t passes;  // N of the total 48 x N
        HostError error;
        bool succeeds;
    };
    const Case cases[] = {
        {"two paths, defaults", [](RenderScene&) {},
         with(extraction, {"edge feather", "cleanup strokes"}), 16, 0, true},
        {"no usable path: the layer is copied and refined",
         [](RenderScene& s) { s.SetPaths(kOpenLine, kNoPath); },
         {"path mode", "layer copy", "edge feather", "cleanup strokes"},
         13,
         0,
         true},
        {"no certain background: the copy stands after the class check",
         [](RenderScene& s) { s.SetPaths(kWholeLayer, kOutsideSquare); },
         {"path mode", "region map", "class check"},
         16,
         0,
         false},
        {"every refinement, inverted",
         [](RenderScene& s) {
             s.SetSlider(kEdgeThresholdParam, 0.5);
             s.SetSlider(kEdgeThinParam, -1);
             s.SetSlider(kEdgeFeatherParam, 2);
             s.SetSlider(kBlendWithOriginalParam, 0.25);
             s.effect.SetValue(kInvertExtractionParam, 1);
         },
         with(extraction,
              {"edge threshold", "edge thin", "edge feather", "cleanup strokes", "blend"}),
         23, 0, true},
        {"one path, shrinking: the thin runs uncounted",
         [](RenderScene& s) {
             s.SetPaths(kInsideSquare, kNoPath);
             s.SetSlider(kEdgeThinParam, 1);
         },
         with(extraction, {"edge thin", "edge feather", "cleanup strokes"}), 13, 0, true},
        {"a failed probe leaves no usable path: the layer is copied and the frame ends",
         [](RenderScene& s) { s.host.FailNthCall(runtime::Operation::kPathCheckout, 1, 77); },
         {"path mode", "layer copy"},
         13,
         77,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderScene scene(Depth::k16);
        c.arrange(scene);
        OwnedWorld output = scene.MakeOutput();
        const ObservedRender render = RenderObserved(scene, output);
        scene.host.ClearFaults();

        Stages expected = {"set-up"};
        expected.insert(expected.end(), c.stages.begin(), c.stages.end());
        expected.push_back("teardown");
        EXPECT_EQ(render.stages, expected);
        EXPECT_EQ(render.error, c.error);
        EXPECT_EQ((render.out_flags & kOutFlagRenderSucceeded) != 0, c.succeeds);
        EXPECT_EQ(scene.host.last_progress().total, RenderScene::kSize * c.passes);
        EXPECT_TRUE(scene.HoldsOnlyItsGlobals());
    }
}

}  // namespace
}  // namespace halvex::test
