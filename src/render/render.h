// The render command: one frame from the paths and the parameter values.
#pragma once

#include <string_view>

#include "host/records.h"
#include "render/render_stages.h"

namespace halvex {

// The names the observer is given for the work around the stages.
inline constexpr std::string_view kRenderSetUp = "set-up";
inline constexpr std::string_view kRenderTeardown = "teardown";

// Sets up (settings, working memory, services), runs the stages (render/render_stages.h) and
// gives everything back. observer, when given, is told of the set-up, each stage and the
// teardown as they run.
HostError Render(HostInData* in_data, HostOutData* out_data, ParamDef* params[], World* output,
                 StageObserver* observer = nullptr);

}  // namespace halvex
