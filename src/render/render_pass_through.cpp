#include "render/render_pass_through.h"

#include "common/pixel_traits.h"
#include "render/matte_copy.h"

namespace halvex {

HostError PassThroughCopy(HostInData* in_data, ProgressRecord& progress, World* input_layer,
                          World* output) {
    const HostError error = WithPixelType(*output, [&](auto pixel) {
        using P = decltype(pixel);
        return IterateMatteRows<&CopyPixel<P>>(in_data, progress, input_layer, NoRecord{}, output);
    });
    progress.base += progress.increment;
    return error;
}

}  // namespace halvex
