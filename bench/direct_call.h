// The records of one render of a set-up instance, for calling the effect's own code directly
// (the static library the tests use) rather than through the loaded module: the timings that
// look inside a render, stage by stage.
//
// A DirectCall lives on the thread that calls the effect: its records are that thread's current
// call (runtime::CallRecords).
#pragma once

#include <vector>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/effect_instance.h"
#include "host/records.h"

namespace halvex::bench {

class DirectCall {
public:
    // The instance's parameters with layer as the input layer, its settings and global data.
    DirectCall(runtime::EffectInstance& effect, const World& layer);
    DirectCall(const DirectCall&) = delete;
    DirectCall& operator=(const DirectCall&) = delete;

    HostInData* in() { return &call_.in; }
    HostOutData* out() { return &call_.out; }
    ParamDef** params() { return pointers_.data(); }

private:
    std::vector<ParamDef> params_;
    std::vector<ParamDef*> pointers_;
    runtime::CallRecords call_;
};

}  // namespace halvex::bench
