// Building the region map from the user's paths: red = certain foreground, green = certain
// background, alpha = uncertain, each 0 or the full value, blue 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/host_calls.h"
#include "host/records.h"
#include "host/services.h"
#include "paths/path_probe.h"

namespace halvex {

// "Foreground (Inside)", "Foreground 2" ... "Foreground 10"; likewise for the outside paths.
inline constexpr std::size_t kPathsPerSet = 10;
using PathIdSet = std::span<const int32_t, kPathsPerSet>;

// Multiplies the world's alpha by the path's coverage, so the alpha must be at the full value
// beforehand. A missing or open path leaves the world as it was. Returns the check-in's error
// if it failed, else the first error of the check-out, the is-open query and the mask.
HostError MaskWithPath(HostInData* in_data, int32_t path_id, World* world,
                       const PathQueryService* path_query, const PathDataService* path_data,
                       const MaskService* mask_service);

// Writes the whole region map in the given mode, then swaps the foreground and background
// marks when invert is on. output is the scratch for the masks: its alpha is overwritten,
// colour untouched. The progress base grows by its increment after every iteration pass.
// highlight_radius is the single-path band's radius in pixels (at least 1).
// Returns the first error; the map is then incomplete.
HostError BuildRegionMap(HostInData* in_data, ProgressRecord& progress, World* output,
                         World* region_map, const PathQueryService* path_query,
                         const PathDataService* path_data, const MaskService* mask_service,
                         const PathMode& mode, PathIdSet inside_ids, PathIdSet outside_ids,
                         int32_t highlight_radius, bool invert);

struct RegionClasses {
    bool uncertain = false;
    bool foreground = false;
    bool background = false;
    // The scan's own iteration result: a scan the host broke off has not seen every row, so
    // the render must not take its clear flags for a missing class.
    HostError scan_error = kHostErrorNone;

    bool AllPresent() const { return uncertain && foreground && background; }
};

// Which marks occur at least once, with the flags found so far, and the iteration's result in
// scan_error. The progress does not move.
RegionClasses CheckRegionClasses(HostInData* in_data, const ProgressRecord& progress,
                                 World* region_map);

}  // namespace halvex
