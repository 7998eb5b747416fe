// Everything one render works on, from its set-up to its teardown. Nothing of it outlives the
// call, so renders on several threads share nothing.
#pragma once

#include "common/host_calls.h"
#include "host/records.h"
#include "paths/path_probe.h"
#include "render/render_services.h"
#include "render/render_settings.h"
#include "render/render_working_memory.h"

namespace halvex {

struct Frame {
    HostInData* in_data = nullptr;
    HostOutData* out_data = nullptr;
    World* input_layer = nullptr;
    World* output = nullptr;
    RenderSettings settings;
    WorkingMemory memory;
    RenderServices services;
    ProgressRecord progress;
    PathMode mode;

    // The first error of a stage; every later stage is skipped.
    HostError error = kHostErrorNone;
    // The pass-through copy's own result, kept apart since it is returned only after the error.
    HostError copy_result = kHostErrorNone;
    // A pass-through copy stands as the frame: no stage runs after it, and the render does not
    // say it succeeded.
    bool finished = false;

    // No error pending and no copy standing: the next stage may run.
    bool going() const { return error == kHostErrorNone && !finished; }
};

}  // namespace halvex
