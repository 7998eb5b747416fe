/*
 * Gathers the masks and panel values of one frame and renders the effect with them. SetUpFrame
 * collects path masks, then traced trimap masks, scales them, and lists values in three layers:
 * defaults, trimap slots, the request's assignments. RenderFrame sets the values in that order, so
 * a later layer wins over an earlier one, and hands over the masks before it renders. KeyFrame
 * runs both and fills not_keyed when the render succeeded.
 */
#include "halvex/cli/frame_setup.h"

#include "halvex/cli/cli_error.h"
#include "halvex/cli/key_report.h"
#include "halvex/cli/plate_coordinates.h"
#include "halvex/cli/proxy_scale.h"
#include "halvex/cli/time_base.h"
#include "halvex/cli/trimap_tracer.h"

namespace halvex::cli {
namespace {

using runtime::Mask;

// The inside and outside path parameters the trimap's masks go to, by their panel names.
struct TrimapSlots {
    // Both lists are filled in step and have the same length, so SetUpFrame walks them with one
    // index.
    std::vector<int32_t> inside;
    std::vector<int32_t> outside;
};

TrimapSlots TrimapSlotsOf(const ParamPanel& panel) {
    TrimapSlots slots;
    slots.inside.push_back(panel.Find("Foreground (Inside)").index);
    slots.outside.push_back(panel.Find("Background (Outside)").index);
    // The first slot of each class has a longer panel name and is added above, so the numbered
    // names start at 2.
    for (int n = 2; n <= static_cast<int>(kMaxMasksPerClass); ++n) {
        slots.inside.push_back(panel.Find("Foreground " + std::to_string(n)).index);
        slots.outside.push_back(panel.Find("Background " + std::to_string(n)).index);
    }
    return slots;
}

// Every value back to its declared default, so that each frame starts from the same panel.
void AddDefaults(const ParamPanel& panel, std::size_t mask_count, FrameSetup& setup) {
    for (const PanelRow& row : panel.rows()) {
        const ParamDef& def = row.definition;
        switch (row.kind) {
            case ParamKind::kSlider:
                setup.values.emplace_back(row.index, def.u.slider.default_value);
                break;
            case ParamKind::kCheckbox:
                setup.values.emplace_back(row.index, def.u.checkbox.default_value);
                break;
            case ParamKind::kPath: {
                // "The layer's first mask" names nothing on a layer without one.
                const int32_t mask = def.u.path.default_value;
                // Mask numbers start at 1. With two masks a default of 1 or 2 stands, while 3 or a
                // negative one becomes 0, for none.
                const bool exists = mask > 0 && static_cast<std::size_t>(mask) <= mask_count;
                setup.values.emplace_back(row.index, exists ? mask : 0);
                break;
            }
            // Rows of other kinds get no entry, so RenderFrame does not touch them unless an
            // assignment names them.
            default:
                break;
        }
    }
}

}  // namespace

// The order of steps matters: the mask list must be complete before AddDefaults checks numbers
// against its size and ResolveValue looks into it.
FrameSetup SetUpFrame(const ParamPanel& panel, const FrameRequest& request, int32_t width,
                      int32_t height) {
    FrameSetup setup;
    // Without windows in the request, the data window and the full window are both the whole frame
    // at the origin.
    const PlateWindows whole = {0, 0, width, height, 0, 0, width, height};
    const PlateWindows& windows = request.windows != nullptr ? *request.windows : whole;
    if (request.path_masks != nullptr)
        setup.masks = ShiftMasks(*request.path_masks, LayerOffset(windows));
    std::vector<int32_t> inside_ids;
    std::vector<int32_t> outside_ids;
    if (request.trimap != nullptr) {
        const TrimapImage& trimap = *request.trimap;
        const runtime::Vec2 offset =
            TrimapOffset(request.trimap_label, trimap.width, trimap.height, windows);
        TrimapMasks traced = TraceTrimap(trimap.classes, trimap.width, trimap.height);
        // The notes are made while traced still holds its masks; the lines below move them out.
        setup.notes = TrimapNotes(traced, request.trimap_label, request.trimap_levels.low,
                                  request.trimap_levels.high);
        traced.inside = ShiftMasks(std::move(traced.inside), offset);
        traced.outside = ShiftMasks(std::move(traced.outside), offset);
        for (Mask& mask : traced.inside) {
            setup.masks.push_back(std::move(mask));
            // Read after the push, the size is the new mask's number counted from 1: behind two
            // path masks the first traced one is 3.
            inside_ids.push_back(static_cast<int32_t>(setup.masks.size()));
        }
        for (Mask& mask : traced.outside) {
            setup.masks.push_back(std::move(mask));
            outside_ids.push_back(static_cast<int32_t>(setup.masks.size()));
        }
    }
    // The ids above were taken before this step, so it has to keep the masks' number and order.
    if (request.downsample > 1)
        setup.masks = DownsampleMasks(std::move(setup.masks), request.downsample);

    AddDefaults(panel, setup.masks.size(), setup);
    if (request.trimap != nullptr) {
        const TrimapSlots slots = TrimapSlotsOf(panel);
        for (std::size_t slot = 0; slot < slots.inside.size(); ++slot) {
            // A slot without a traced mask is set to 0 explicitly; otherwise its default from
            // AddDefaults could still point it at a path mask.
            setup.values.emplace_back(slots.inside[slot],
                                      slot < inside_ids.size() ? inside_ids[slot] : 0);
            setup.values.emplace_back(slots.outside[slot],
                                      slot < outside_ids.size() ? outside_ids[slot] : 0);
        }
    }
    if (request.assignments != nullptr) {
        for (const ParamAssignment& assignment : *request.assignments) {
            setup.values.emplace_back(assignment.index, ResolveValue(assignment, setup.masks));
        }
    }
    return setup;
}

runtime::CallResult RenderFrame(EffectSession& session, FrameSetup setup, const World& input,
                                World& output, int32_t frame, int32_t downsample) {
    runtime::EffectInstance& effect = session.effect();
    // The list may hold one index more than once, so it has to be applied front to back.
    for (const auto& [index, value] : setup.values) effect.SetValue(index, value);
    session.host().SetMasks(std::move(setup.masks));
    runtime::CallSettings settings = SettingsForFrame(frame);
    // A downsample of 2 becomes the ratio 1/2 on both axes. It must be the factor the masks were
    // scaled by; KeyFrame takes both from the same request.
    const HostRatio ratio{1, static_cast<uint32_t>(downsample)};
    settings.downsample_x = ratio;
    settings.downsample_y = ratio;
    return effect.Render(input, output, settings);
}

FrameKey KeyFrame(EffectSession& session, const FrameRequest& request, int32_t width,
                  int32_t height, const World& input, World& output) {
    FrameSetup setup = SetUpFrame(session.panel(), request, width, height);
    FrameKey key;
    // Taken out first, because setup is given away whole to RenderFrame.
    key.notes = std::move(setup.notes);
    key.result =
        RenderFrame(session, std::move(setup), input, output, request.frame, request.downsample);
    if (key.result.ok()) {
        key.not_keyed = WhyNotKeyed(session, key.result, request.frame, input.width, input.height);
    }
    return key;
}

}  // namespace halvex::cli
