#include "panel/panel_update.h"

#include <array>

#include "common/host_services.h"
#include "params/param_indices.h"
#include "paths/checked_out_path.h"
#include "paths/path_probe.h"

namespace halvex {
namespace {

struct PanelServices {
    const ParamUtilsService* param_utils = nullptr;
    const PathQueryService* path_query = nullptr;
    const PathDataService* path_data = nullptr;
};

using PanelCopy = std::array<ParamDef, kParamCount>;

// A disabled control is also folded, so that the panel shows only what affects the render.
void SetEnabled(ParamDef& def, bool enabled) {
    if (enabled) {
        def.ui_flags &= ~static_cast<uint32_t>(kParamUiFlagDisabled);
        def.flags &= ~static_cast<uint32_t>(kParamFlagCollapsed);
    } else {
        def.ui_flags |= kParamUiFlagDisabled;
        def.flags |= kParamFlagCollapsed;
    }
}

HostError ShowControl(HostInData* in_data, const PanelServices& services, PanelCopy& panel,
                      int32_t index, bool enabled) {
    SetEnabled(panel[index], enabled);
    return services.param_utils->update_param_ui(in_data->effect_ref, index, &panel[index]);
}

// A brush follows any path, open or closed, so only whether the host has one counts.
HostError IsPathPresent(HostInData* in_data, const PathQueryService* path_query, int32_t path_id,
                        bool& present) {
    CheckedOutPath path(in_data, path_query, path_id);
    present = path.handle() != nullptr;
    return path.CheckInAfter(path.checkout_error());
}

HostError ShowHighlightRadius(HostInData* in_data, const PanelServices& services,
                              PanelCopy& panel) {
    // The same rule that makes the render build its map from a single path.
    PathMode mode;
    const HostError error = ChoosePathMode(in_data, services.path_query, services.path_data,
                                           panel[kForegroundInsideParam].u.path.path_id,
                                           panel[kBackgroundOutsideParam].u.path.path_id, mode);
    if (error != kHostErrorNone) return error;
    return ShowControl(in_data, services, panel, kSingleMaskHighlightRadiusParam,
                       mode.kind == PathModeKind::kSinglePath);
}

HostError ShowBrushControls(HostInData* in_data, const PanelServices& services, PanelCopy& panel) {
    for (const CleanupSlotParams& slot : kCleanupSlots) {
        bool present = false;
        HostError error =
            IsPathPresent(in_data, services.path_query, panel[slot.path].u.path.path_id, present);
        if (error == kHostErrorNone) {
            error = ShowControl(in_data, services, panel, slot.brush_radius, present);
        }
        if (error == kHostErrorNone) {
            error = ShowControl(in_data, services, panel, slot.brush_pressure, present);
        }
        if (error != kHostErrorNone) return error;
    }
    return kHostErrorNone;
}

}  // namespace

HostError UpdateParamsUi(HostInData* in_data, HostOutData* out_data, ParamDef* params[], World*) {
    PanelCopy panel;
    for (int32_t i = 0; i < kParamCount; ++i) panel[i] = *params[i];

    PanelServices services;
    HostError error = AcquireServices(in_data, out_data, &services.param_utils,
                                      &services.path_query, &services.path_data);
    if (error == kHostErrorNone) error = ShowHighlightRadius(in_data, services, panel);
    if (error == kHostErrorNone) error = ShowBrushControls(in_data, services, panel);

    const HostError release_error = ReleaseServices(in_data, out_data, services.param_utils,
                                                    services.path_query, services.path_data);
    return error != kHostErrorNone ? error : release_error;
}

}  // namespace halvex
