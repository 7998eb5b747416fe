// Asking the host about a path's segments, and walking a path point by point: the walk that
// the cleanup strokes and the highlight band share.
#pragma once

#include <cstdint>

#include "host/records.h"
#include "host/services.h"

namespace halvex {

// Checks the path out at the current time, asks for its segment count and checks it in again
// (always). Returns the first error of the three. With no path at that time, count is not
// written: callers set it to 0 beforehand.
HostError CountPathSegments(HostInData* in_data, int32_t path_id,
                            const PathQueryService* path_query, const PathDataService* path_data,
                            int32_t& count);

// Called at each point of a walk with the point's coordinates truncated toward zero.
using PathPointStamp = HostError (*)(void* context, int32_t x, int32_t y);

// Probes and counts the path, then checks it out for the walk and calls stamp at the
// distances 0, step, 2 step, ... below each segment's length, step = min(length, spacing), so
// a segment is stamped from its own start and its end point is left to the next segment.
// spacing must be positive. With paints false the walk stops before the first segment (a
// stroke of pressure 0). The abort check runs before every segment. The first error ends the
// walk; the segment's preparation is released if it was made and the path is always checked
// in. Returns the first error, else the check-in's result.
HostError WalkPathPoints(HostInData* in_data, const PathQueryService* path_query,
                         const PathDataService* path_data, int32_t path_id, double spacing,
                         bool paints, PathPointStamp stamp, void* context);

// The same with a typed stamp, HostError Stamp(Walk& walk, int32_t x, int32_t y), handed the
// walk's own record.
template <auto Stamp, class Walk>
HostError WalkPathPoints(HostInData* in_data, const PathQueryService* path_query,
                         const PathDataService* path_data, int32_t path_id, double spacing,
                         bool paints, Walk& walk) {
    const PathPointStamp stamp = [](void* context, int32_t x, int32_t y) {
        return Stamp(*static_cast<Walk*>(context), x, y);
    };
    // The walk hands the context back unchanged; a const walk is never written through it.
    void* context = const_cast<void*>(static_cast<const void*>(&walk));
    return WalkPathPoints(in_data, path_query, path_data, path_id, spacing, paints, stamp, context);
}

// A path coordinate truncated toward zero to a pixel position, held within the 32-bit range
// so that a point far off the layer stays far off rather than wrapping onto it.
int32_t TruncateToPixel(double coordinate);

}  // namespace halvex
