// Telling when a frame was not keyed and why: the effect hands a frame back unkeyed (the input,
// or a plain copy of it) when no inside or outside path is closed, or when the paths leave no
// certain foreground, certain background or uncertain band; only the second clears its success
// flag. The command line looks at the masks the way the effect chooses them and names the
// likely cause.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvex/runtime/effect_instance.h"
#include "halvex/runtime/mask.h"

namespace halvex::cli {

struct KeyedFrame {
    const std::vector<runtime::Mask>* masks = nullptr;  // the layer's, as the host drew them
    int32_t inside = 0;   // the "Foreground (Inside)" parameter's mask number (0: none)
    int32_t outside = 0;  // the "Background (Outside)" parameter's
    double time = 0.0;    // seconds, where keyed masks are looked up
    int32_t width = 0;    // of the keyed world
    int32_t height = 0;
    bool succeeded = false;  // the render's success flag
};

// Empty when the frame was keyed; else why not, as a user can act on it: "the layer has no
// masks (give --paths or --trimap)", "the outside mask 2 "out" encloses the whole frame: ...".
std::optional<std::string> WhyNotKeyed(const KeyedFrame& frame);

class EffectSession;
// The same for the render the session's effect just made at that frame: its path parameters
// and the masks of the session's host, on a world of width x height.
std::optional<std::string> WhyNotKeyed(EffectSession& session, const runtime::CallResult& result,
                                       int32_t frame, int32_t width, int32_t height);

}  // namespace halvex::cli
