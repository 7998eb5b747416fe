#include "render/render_size_check.h"

#include <cstdio>

namespace halvex {

HostError RefuseMismatchedSizes(HostInData* in_data, HostOutData* out_data,
                                const World& input_layer, const World& output) {
    if (input_layer.width == output.width && input_layer.height == output.height) {
        return kHostErrorNone;
    }
    // Formatted here rather than by the host's formatter, whose conversions are the host's.
    char message[kReturnMessageSize];
    std::snprintf(message, sizeof message,
                  "Halvex Key cannot render a %d x %d output from a %d x %d input layer.",
                  static_cast<int>(output.width), static_cast<int>(output.height),
                  static_cast<int>(input_layer.width), static_cast<int>(input_layer.height));
    out_data->out_flags |= kOutFlagDisplayMessage;
    in_data->utils->copy_message(out_data->return_msg, sizeof out_data->return_msg, message);
    return kHostErrorBadCallbackParameter;
}

}  // namespace halvex
