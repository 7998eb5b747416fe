// The records of one call into a module: HostInData and HostOutData filled from a Host and a
// few settings, wired to the host's callbacks and services.
//
//     CallRecords call(host, {.current_time = 3});
//     World world{};
//     call.in.utils->new_world(call.in.effect_ref, 16, 16, kNewWorldFlagDeep, &world);
//     ...
//     filter_main(kCommandRender, &call.in, &call.out, params, output, nullptr);
//     EXPECT_EQ(call.message(), "");
//
// While a CallRecords lives it is the current call of its thread: callbacks that carry no
// effect reference (memory handles, strings, the broker, messages) find the host through it.
// Make it on the thread that calls the module, and let it end there (it is not movable).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/records.h"

namespace halvex::runtime {

class Host;

namespace detail {
struct CallContext;
}

struct CallSettings {
    // Time in the host's units; a mask is looked up at current_time / time_scale seconds.
    int32_t current_time = 0;
    int32_t time_step = 1;
    uint32_t time_scale = 1;
    HostRatio downsample_x{1, 1};
    HostRatio downsample_y{1, 1};
    int32_t render_quality = 1;
    // false hands the module no service broker.
    bool with_broker = true;
};

class CallRecords {
public:
    CallRecords(Host& host, const CallSettings& settings, HostMemHandle global_data = nullptr);
    ~CallRecords();
    CallRecords(const CallRecords&) = delete;
    CallRecords& operator=(const CallRecords&) = delete;

    HostInData in{};
    HostOutData out{};

    Host& host();

    // The return-message buffer as text (up to its terminator or its size).
    std::string message() const;

    // Definitions the effect added with add_param during this call, in order.
    const std::vector<ParamDef>& added_params() const;

    // Every update_param_ui of this call: index -> the definition as last shown.
    const std::map<int32_t, ParamDef>& panel_updates() const;
    int64_t panel_update_count() const;

private:
    std::unique_ptr<detail::CallContext> context_;
    detail::CallContext* previous_ = nullptr;
};

}  // namespace halvex::runtime
