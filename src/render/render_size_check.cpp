#include "render/render_size_check.h"

#include <cstdio>

#include "common/pixel_traits.h"

namespace halvex {

namespace {

const char* DepthName(const World& world) { return IsDeep(world) ? "16-bit" : "8-bit"; }

}  // namespace

HostError RefuseMismatchedSizes(HostInData* in_data, HostOutData* out_data,
                                const World& input_layer, const World& output) {
    const bool same_size = input_layer.width == output.width && input_layer.height == output.height;
    const bool same_depth = IsDeep(input_layer) == IsDeep(output);
    if (same_size && same_depth) return kHostErrorNone;

    // Formatted here rather than by the host's formatter, whose conversions are the host's.
    char message[kReturnMessageSize];
    if (!same_size) {
        std::snprintf(message, sizeof message,
                      "Halvex Key cannot render a %d x %d output from a %d x %d input layer.",
                      static_cast<int>(output.width), static_cast<int>(output.height),
                      static_cast<int>(input_layer.width), static_cast<int>(input_layer.height));
    } else {
        std::snprintf(message, sizeof message,
                      "Halvex Key cannot render a %s output from a %s input layer.",
                      DepthName(output), DepthName(input_layer));
    }
    out_data->out_flags |= kOutFlagDisplayMessage;
    in_data->utils->copy_message(out_data->return_msg, sizeof out_data->return_msg, message);
    return kHostErrorBadCallbackParameter;
}

}  // namespace halvex
