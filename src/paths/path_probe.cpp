#include "paths/path_probe.h"

namespace halvex {

HostError ProbePath(HostInData* in_data, const PathQueryService* path_query,
                    const PathDataService* path_data, int32_t path_id, PathProbe& probe) {
    HostPathHandle path = nullptr;
    HostError error = path_query->checkout(in_data->effect_ref, path_id, in_data->current_time,
                                           in_data->time_step, in_data->time_scale, &path);
    uint8_t open = 1;
    if (path != nullptr && error == kHostErrorNone) {
        error = path_data->is_open(in_data->effect_ref, path, &open);
    }
    const HostError checkin_error = path_query->checkin(in_data->effect_ref, path_id, 0, path);
    probe.present = path != nullptr;
    probe.open = open != 0;
    return error != kHostErrorNone ? error : checkin_error;
}

HostError ChoosePathMode(HostInData* in_data, const PathQueryService* path_query,
                         const PathDataService* path_data, int32_t inside_id, int32_t outside_id,
                         PathMode& mode) {
    PathProbe inside;
    PathProbe outside;
    HostError error = ProbePath(in_data, path_query, path_data, inside_id, inside);
    if (error == kHostErrorNone) {
        error = ProbePath(in_data, path_query, path_data, outside_id, outside);
    }

    // Only a closed path can be filled into a mask.
    const bool inside_usable = inside.present && !inside.open;
    const bool outside_usable = outside.present && !outside.open;
    int usable = (inside_usable ? 1 : 0) + (outside_usable ? 1 : 0);
    if (inside_id == outside_id && inside_usable && outside_usable) usable = 1;

    mode = PathMode{};
    if (usable == 2) {
        mode.kind = PathModeKind::kMultiPath;
    } else if (usable == 1) {
        mode.kind = PathModeKind::kSinglePath;
        mode.single_path_id = inside_usable ? inside_id : outside_id;
    }
    return error;
}

}  // namespace halvex
