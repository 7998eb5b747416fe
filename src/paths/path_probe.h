// Finding out which paths a render can use: whether a path exists at the current time and
// whether it is closed, and from that whether the region map is built from one path or many.
#pragma once

#include <cstdint>

#include "host/records.h"
#include "host/services.h"

namespace halvex {

struct PathProbe {
    bool present = false;  // the host gave a handle for the identifier at the current time
    bool open = true;      // true also when the is-open query was never asked
};

// Checks the path out at the current time, asks whether it is open, and checks it in again.
// Returns the check-out's or the query's error if either failed, else the check-in's.
HostError ProbePath(HostInData* in_data, const PathQueryService* path_query,
                    const PathDataService* path_data, int32_t path_id, PathProbe& probe);

enum class PathModeKind {
    kNoUsablePath,
    kSinglePath,  // one closed path: its inside foreground, a band around its outline uncertain
    kMultiPath,   // two different closed primary paths: inside and outside paths counted
};

struct PathMode {
    PathModeKind kind = PathModeKind::kNoUsablePath;
    int32_t single_path_id = 0;  // the path to use in single-path mode
};

// Decides the mode from the two primary paths, "Foreground (Inside)" and "Background
// (Outside)". Returns the first error of the probes; the outside path is not probed once the
// inside probe failed.
HostError ChoosePathMode(HostInData* in_data, const PathQueryService* path_query,
                         const PathDataService* path_data, int32_t inside_id, int32_t outside_id,
                         PathMode& mode);

}  // namespace halvex
