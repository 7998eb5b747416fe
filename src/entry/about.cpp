#include "entry/about.h"

#include "common/display_text.h"
#include "entry/effect_version.h"

namespace halvex {

HostError About(HostInData* in_data, HostOutData* out_data) {
    const char* format = DisplayText(in_data, kStringAboutFormat);
    in_data->utils->format_message(out_data->return_msg, sizeof out_data->return_msg, format,
                                   static_cast<long>(kVersionMajor),
                                   static_cast<long>(kVersionMinor));
    return kHostErrorNone;
}

}  // namespace halvex
