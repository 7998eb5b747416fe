#include "entry/filter_main.h"

#include "entry/about.h"
#include "entry/global_lifecycle.h"
#include "host/entry.h"
#include "panel/panel_update.h"
#include "panel/parameter_set.h"
#include "render/render.h"

namespace halvex {

HostError DispatchCommand(uint32_t command, HostInData* in_data, HostOutData* out_data,
                          ParamDef* params[], World* output) {
    switch (command) {
        case kCommandAbout:
            return About(in_data, out_data);
        case kCommandGlobalSetup:
            return GlobalSetup(in_data, out_data);
        case kCommandGlobalSetdown:
            return GlobalSetdown(in_data, out_data);
        case kCommandParamsSetup:
            return SetupParams(in_data, out_data, params, output);
        case kCommandRender:
            return Render(in_data, out_data, params, output);
        case kCommandUpdateParamsUi:
            return UpdateParamsUi(in_data, out_data, params, output);
        default:
            return kHostErrorNone;
    }
}

}  // namespace halvex
