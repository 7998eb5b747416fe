#include "stage_scene.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "bench_host.h"
#include "render/render_services.h"
#include "world_copy.h"

namespace halvex::bench {
namespace {

void Check(HostError error, std::string_view step) {
    if (error != kHostErrorNone) {
        throw std::runtime_error("bench scene: " + std::string(step) + " failed with " +
                                 std::to_string(error));
    }
}

std::unique_ptr<StageScene>& CurrentScene() {
    static std::unique_ptr<StageScene> scene;
    return scene;
}

}  // namespace

StageScene::StageScene(runtime::Host& host, const FrameFormat& frame_format)
    : format(frame_format), effect_(host, BenchModule()) {
    host.SetMasks(PlateMasks(format.width, format.height));
    SetUpRender(effect_, RenderCase::kRefined);

    layer = MakePlate(host, format);
    for (runtime::OwnedWorld* world :
         {&output, &scratch, &region_map_, &foreground_, &background_, &extracted_}) {
        *world = host.MakeWorld(format.width, format.height, format.depth);
    }
    distance_.assign(static_cast<std::size_t>(format.width) * format.height, 0);
    call_ = std::make_unique<DirectCall>(effect_, layer.world());

    frame_.in_data = call_->in();
    frame_.out_data = call_->out();
    frame_.input_layer = layer.get();
    frame_.output = output.get();
    frame_.settings = SettingsOf(RenderCase::kRefined, format.depth);
    frame_.memory.distance_buffer = distance_.data();
    frame_.memory.region_map = region_map_.world();
    frame_.memory.foreground_estimate = foreground_.world();
    frame_.memory.background_estimate = background_.world();
    Check(AcquireRenderServices(frame_.in_data, frame_.out_data, frame_.services), "services");

    // The stages up to the alpha, as the render runs them.
    for (const RenderStage& stage : RenderStages()) {
        if (RefinesTheMatte(stage)) break;
        frame_.progress = progress();
        if (stage.runs(frame_)) stage.run(frame_);
        Check(frame_.error, stage.name);
        if (frame_.finished) {
            throw std::runtime_error("bench scene: the plate's two paths do not give a matte");
        }
    }
    CopyPixels(output.world(), extracted_.world());

    default_frame_ = frame_;
    default_frame_.settings = SettingsOf(RenderCase::kDefault, format.depth);
}

StageScene::~StageScene() {
    ReleaseRenderServices(frame_.in_data, frame_.out_data, frame_.services);
}

RenderSettings StageScene::SettingsOf(RenderCase render_case, runtime::Depth depth) {
    runtime::EffectInstance effect(BenchHost(), BenchModule());
    SetUpRender(effect, render_case);
    std::vector<const ParamDef*> params;
    for (const ParamDef& def : effect.params()) params.push_back(&def);
    const HostRatio full{1, 1};
    return DeriveRenderSettings(full, full, params.data(), depth == runtime::Depth::k16);
}

bool StageScene::RefinesTheMatte(const RenderStage& stage) {
    bool after_alpha = false;
    for (const RenderStage& each : RenderStages()) {
        if (&each == &stage) return after_alpha;
        if (each.name == kAlphaStage) after_alpha = true;
    }
    return false;
}

ProgressRecord& StageScene::progress() {
    progress_ = ProgressRecord{.base = 0, .total = format.height, .increment = format.height};
    return progress_;
}

Frame& StageScene::Prepared(Frame& frame, const RenderStage& stage) {
    frame.error = kHostErrorNone;
    frame.copy_result = kHostErrorNone;
    frame.finished = false;
    frame.progress = progress();
    if (RefinesTheMatte(stage)) CopyPixels(extracted_.world(), output.world());
    return frame;
}

Frame& StageScene::FrameFor(const RenderStage& stage) { return Prepared(frame_, stage); }

Frame& StageScene::DefaultFrameFor(const RenderStage& stage) {
    return Prepared(default_frame_, stage);
}

StageScene& SceneFor(const FrameFormat& format) {
    std::unique_ptr<StageScene>& scene = CurrentScene();
    const bool same = scene != nullptr && scene->format.width == format.width &&
                      scene->format.height == format.height && scene->format.depth == format.depth;
    if (!same) {
        scene.reset();
        scene = std::make_unique<StageScene>(BenchHost(), format);
    }
    // Set on every use: the render benchmarks set the masks of their own plate in between.
    BenchHost().SetMasks(PlateMasks(format.width, format.height));
    return *scene;
}

void DropScene() { CurrentScene().reset(); }

}  // namespace halvex::bench
