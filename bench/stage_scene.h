// A frame taken through the render's stages once, up to its alpha, so that each stage can be
// timed on its own with the inputs it meets in a real render: the render's own frame, on the
// scene's worlds, with the settings of the render with every refinement on.
//
// A scene lives on the benchmark thread: its call records are that thread's current call. Only
// one scene exists at a time (SceneFor drops the previous one before it makes the next), so
// that a run never holds the worlds of two 4K frames at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "direct_call.h"
#include "halvex/runtime/effect_instance.h"
#include "halvex/runtime/host.h"
#include "halvex/runtime/world.h"
#include "render/render_frame.h"
#include "render/render_stages.h"
#include "render_setup.h"
#include "synthetic_plate.h"

namespace halvex::bench {

class StageScene {
public:
    StageScene(runtime::Host& host, const FrameFormat& format);
    ~StageScene();
    StageScene(const StageScene&) = delete;
    StageScene& operator=(const StageScene&) = delete;

    // The render's frame as the stage finds it: no error pending, a fresh progress record
    // (base 0, total and increment the frame's height, so that no stage ever sees a base
    // running away over the repeats), and after the alpha the extracted output put back, so
    // that a refinement starts from the matte it meets in a render.
    Frame& FrameFor(const RenderStage& stage);

    // The render's frame at the settings of the default render: the stages that differ there.
    Frame& DefaultFrameFor(const RenderStage& stage);

    // Whether the stage comes after the alpha in the render.
    static bool RefinesTheMatte(const RenderStage& stage);

    // The settings of a render case at full resolution, as the scene's frames hold them.
    static RenderSettings SettingsOf(RenderCase render_case, runtime::Depth depth);

    FrameFormat format;
    runtime::OwnedWorld layer;  // the plate
    runtime::OwnedWorld output;
    runtime::OwnedWorld scratch;  // for the benchmarks of host operations alone

    // The host services the render borrows.
    const RenderServices& services() const { return frame_.services; }
    HostInData* in_data() { return call_->in(); }
    // A fresh progress record, as the render hands its stages.
    ProgressRecord& progress();

private:
    Frame& Prepared(Frame& frame, const RenderStage& stage);

    runtime::EffectInstance effect_;
    runtime::OwnedWorld region_map_, foreground_, background_;
    runtime::OwnedWorld extracted_;  // the output right after the alpha, never changed
    std::vector<uint32_t> distance_;
    std::unique_ptr<DirectCall> call_;
    Frame frame_;
    Frame default_frame_;
    ProgressRecord progress_;
};

// The scene of that format, made on first use; a scene of another format is dropped first.
StageScene& SceneFor(const FrameFormat& format);
// Drops the scene, before the host goes.
void DropScene();

}  // namespace halvex::bench
