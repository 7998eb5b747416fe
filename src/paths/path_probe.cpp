/*
 * Turns host answers about two paths into a mode for the caller. The probes run in sequence,
 * inside first, and each gives its path back to the host before the next begins. Closed, present
 * paths are then counted, and that count picks the mode.
 */
#include "paths/path_probe.h"

#include "paths/checked_out_path.h"

namespace halvex {

HostError ProbePath(HostInData* in_data, const PathQueryService* path_query,
                    const PathDataService* path_data, int32_t path_id, PathProbe& probe) {
    CheckedOutPath path(in_data, path_query, path_id);
    HostError error = path.checkout_error();
    // Starting as open keeps a path whose query was skipped from counting as usable.
    uint8_t open = 1;
    if (path.usable()) error = path_data->is_open(path.effect_ref(), path.handle(), &open);
    probe.present = path.handle() != nullptr;
    probe.open = open != 0;
    return path.CheckInAfter(error);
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
    // One path chosen for both roles counts once: with both ids 3, 2 becomes 1 and path 3 is used
    // alone.
    if (inside_id == outside_id && inside_usable && outside_usable) usable = 1;

    // Written even after a failed probe, so callers must look at the returned error first.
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
