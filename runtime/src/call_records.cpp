#include "halvex/runtime/call_records.h"

#include <cstring>

#include "call_context.h"
#include "halvex/runtime/host.h"
#include "record_callbacks.h"
#include "service_broker.h"
#include "string_service.h"
#include "utility_table.h"

namespace halvex::runtime {

CallRecords::CallRecords(Host& host, const CallSettings& settings, HostMemHandle global_data)
    : context_(std::make_unique<detail::CallContext>()) {
    context_->host = &host;

    in.add_param = &detail::AddParam;
    in.abort_check = &detail::AbortCheck;
    in.progress = &detail::Progress;
    in.string_load = &detail::StringLoad;
    in.string_lookup = &detail::StringLookup;
    in.string_release = &detail::StringRelease;
    in.utils = &detail::UtilityCallbacks();
    in.effect_ref = detail::EffectRefOf(context_.get());
    in.render_quality = settings.render_quality;
    in.current_time = settings.current_time;
    in.time_step = settings.time_step;
    in.time_scale = settings.time_scale;
    in.global_data = global_data;
    in.downsample_x = settings.downsample_x;
    in.downsample_y = settings.downsample_y;
    in.broker = settings.with_broker ? &detail::ServiceBroker() : nullptr;

    out.global_data = global_data;

    previous_ = detail::SwapCurrentCall(context_.get());
}

CallRecords::~CallRecords() { detail::SwapCurrentCall(previous_); }

Host& CallRecords::host() { return *context_->host; }

std::string CallRecords::message() const {
    return std::string(out.return_msg, strnlen(out.return_msg, sizeof out.return_msg));
}

const std::vector<ParamDef>& CallRecords::added_params() const { return context_->added_params; }

const std::map<int32_t, ParamDef>& CallRecords::panel_updates() const {
    return context_->panel_updates;
}

int64_t CallRecords::panel_update_count() const { return context_->panel_update_count; }

}  // namespace halvex::runtime
