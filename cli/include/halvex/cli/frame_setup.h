// What one frame is keyed with besides its pixels, set up the same way by every front end
// (render, the editor, the Python module), so that the same inputs give the same bytes: the
// layer's masks, the parameter values, the time and the proxy ratio.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "halvex/cli/effect_session.h"
#include "halvex/cli/image_files.h"
#include "halvex/cli/param_assignment.h"
#include "halvex/cli/trimap_levels.h"
#include "halvex/runtime/mask.h"

namespace halvex::cli {

struct FrameRequest {
    const std::vector<runtime::Mask>* path_masks = nullptr;     // none when null
    const TrimapImage* trimap = nullptr;                        // none when null
    std::string trimap_label;                                   // names the trimap in messages
    TrimapLevels trimap_levels;                                 // the levels it was read with
    const std::vector<ParamAssignment>* assignments = nullptr;  // none when null
    int32_t frame = 0;
    int32_t downsample = 1;
    // The plate's windows when its data window is not its whole frame: path masks lie on the
    // display window and move onto the data window, a trimap may have either's size.
    const PlateWindows* windows = nullptr;
};

struct FrameSetup {
    std::vector<runtime::Mask> masks;
    std::vector<std::pair<int32_t, int32_t>> values;  // parameter index, value; set in order
    std::vector<std::string> notes;                   // what the trimap's tracing left out
};

// The path masks, then the trimap's traced inside and outside masks; every value at its
// default, the trimap's masks on the inside and outside path parameters, then the assignments
// in order. Masks are scaled to the proxy when downsample > 1. width and height are the
// image's before any downsampling. Throws CliError (bad input) for a trimap of another size
// (the data or the display window's) and for an assignment naming a mask the layer lacks.
FrameSetup SetUpFrame(const ParamPanel& panel, const FrameRequest& request, int32_t width,
                      int32_t height);

// Hands the values and the masks to the session and renders input into output at the frame's
// time and proxy ratio. Output is at the proxy's size.
runtime::CallResult RenderFrame(EffectSession& session, FrameSetup setup, const World& input,
                                World& output, int32_t frame, int32_t downsample);

// One frame keyed, as every front end keys it: what the render returned and what its user is
// told besides the pixels.
struct FrameKey {
    runtime::CallResult result;
    std::vector<std::string> notes;        // what the trimap's tracing left out
    std::optional<std::string> not_keyed;  // the render succeeded but keyed nothing: why
};

// SetUpFrame for an image of width x height (the data window, before any downsampling), then
// RenderFrame of input (at the proxy's size) into output, then WhyNotKeyed for a render that
// succeeded. Throws what SetUpFrame throws; a failed or stopped render is left to the caller,
// in result.
FrameKey KeyFrame(EffectSession& session, const FrameRequest& request, int32_t width,
                  int32_t height, const World& input, World& output);

}  // namespace halvex::cli
