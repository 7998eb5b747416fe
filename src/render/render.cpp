#include "render/render.h"

#include <initializer_list>
#include <string_view>

#include "common/pixel_traits.h"
#include "params/param_indices.h"
#include "render/render_frame.h"
#include "render/render_pass_through.h"
#include "render/render_services.h"
#include "render/render_settings.h"
#include "render/render_size_check.h"
#include "render/render_stages.h"
#include "render/render_working_memory.h"

namespace halvex {
namespace {

HostError FirstError(std::initializer_list<HostError> errors) {
    for (const HostError error : errors) {
        if (error != kHostErrorNone) return error;
    }
    return kHostErrorNone;
}

// Tells the observer, when there is one, that a named part of the render starts and ends.
class Observed {
public:
    Observed(StageObserver* observer, std::string_view part) : observer_(observer), part_(part) {
        if (observer_ != nullptr) observer_->StageStarts(part_);
    }
    ~Observed() {
        if (observer_ != nullptr) observer_->StageEnds(part_);
    }
    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;

private:
    StageObserver* observer_;
    std::string_view part_;
};

}  // namespace

HostError Render(HostInData* in_data, HostOutData* out_data, ParamDef* params[], World* output,
                 StageObserver* observer) {
    World* input_layer = &params[kInputLayerParam]->u.layer;
    if (const HostError error = RefuseMismatchedSizes(in_data, out_data, *input_layer, *output)) {
        return error;
    }

    Frame frame;
    frame.in_data = in_data;
    frame.out_data = out_data;
    frame.input_layer = input_layer;
    frame.output = output;

    const int32_t width = input_layer->width;
    const int32_t height = input_layer->height;
    {
        const Observed set_up(observer, kRenderSetUp);
        frame.settings = DeriveRenderSettings(in_data->downsample_x, in_data->downsample_y, params,
                                              IsDeep(*output));
        // Without the buffer nothing has been taken yet, so there is nothing to give back.
        if (const HostError error = MakeDistanceBuffer(in_data, width, height, frame.memory)) {
            return error;
        }
        frame.progress = ProgressRecord{.base = 0, .total = height, .increment = height};
        frame.error =
            CreateIntermediateWorlds(in_data, width, height, IsDeep(*output), frame.memory);
        if (frame.error == kHostErrorNone) {
            frame.error = AcquireRenderServices(in_data, out_data, frame.services);
        }
    }
    if (frame.error != kHostErrorNone) {
        frame.copy_result =
            PassThroughCopy(in_data, frame.progress, frame.input_layer, frame.output);
    } else {
        RunRenderStages(frame, observer);
    }

    const Observed teardown(observer, kRenderTeardown);
    const HostError memory_error = ReleaseWorkingMemory(in_data, frame.memory);
    const HostError release_error = ReleaseRenderServices(in_data, out_data, frame.services);
    return FirstError({frame.error, frame.copy_result, memory_error, release_error});
}

}  // namespace halvex
