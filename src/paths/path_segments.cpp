/*
 * Counts a path's segments and samples points along them for a caller's stamp. A walk uses three
 * check-outs in turn, for the probe, the count and the sampling, each ended before the next
 * starts. Every segment is prepared, measured, sampled and released before the following one. An
 * error from the host or the stamp stops the sampling, but the release and check-in still run.
 */
#include "paths/path_segments.h"

#include <algorithm>
#include <limits>

#include "paths/checked_out_path.h"
#include "paths/path_probe.h"

namespace halvex {
namespace {

// The host trades the accuracy of its arc-length measure against this value.
constexpr int32_t kSegmentPrecision = 50;

HostError WalkSegment(HostInData* in_data, const PathDataService* path_data, HostPathHandle path,
                      int32_t segment, double spacing, PathPointStamp stamp, void* context) {
    HostSegmentPrep prep = nullptr;
    HostError error =
        path_data->prepare_segment(in_data->effect_ref, path, segment, kSegmentPrecision, &prep);
    if (error != kHostErrorNone) return error;

    double length = 0.0;
    error = path_data->segment_length(in_data->effect_ref, path, segment, prep, &length);
    if (error == kHostErrorNone) {
        // With length 10 and spacing 4 the points lie at 0, 4 and 8; with length 3 the step is 3,
        // so only 0 is stamped.
        const double step = std::min(length, spacing);
        // Each distance is computed afresh from its index: accumulating step would drift and
        // could add or lose the last point.
        for (uint64_t i = 0;; ++i) {
            const double distance = static_cast<double>(i) * step;
            // A zero-length segment ends here at once, without a stamp.
            if (!(distance < length)) break;
            double x = 0.0;
            double y = 0.0;
            error = path_data->point_at_distance(in_data->effect_ref, path, prep, segment, distance,
                                                 &x, &y);
            if (error != kHostErrorNone) break;
            error = stamp(context, TruncateToPixel(x), TruncateToPixel(y));
            if (error != kHostErrorNone) break;
        }
    }
    // Reached after a failed measure or stamp too, because the loop breaks instead of returning;
    // that earlier error outranks the release's.
    const HostError release_error =
        path_data->release_segment(in_data->effect_ref, path, segment, prep);
    return error != kHostErrorNone ? error : release_error;
}

}  // namespace

HostError CountPathSegments(HostInData* in_data, int32_t path_id,
                            const PathQueryService* path_query, const PathDataService* path_data,
                            int32_t& count) {
    CheckedOutPath path(in_data, path_query, path_id);
    HostError error = path.checkout_error();
    if (path.usable()) error = path_data->segment_count(path.effect_ref(), path.handle(), &count);
    return path.CheckInAfter(error);
}

HostError WalkPathPoints(HostInData* in_data, const PathQueryService* path_query,
                         const PathDataService* path_data, int32_t path_id, double spacing,
                         bool paints, PathPointStamp stamp, void* context) {
    PathProbe probe;
    HostError error = ProbePath(in_data, path_query, path_data, path_id, probe);
    // An absent path is not an error by itself: the walk then succeeds without stamping.
    if (!probe.present || error != kHostErrorNone) return error;

    int32_t count = 0;
    error = CountPathSegments(in_data, path_id, path_query, path_data, count);
    if (error != kHostErrorNone || count < 1) return error;

    // The probe and the count have already given their handles back, so the walk needs its own.
    CheckedOutPath path(in_data, path_query, path_id);
    error = path.checkout_error();
    // A failed check-out is answered before the check-in's own answer.
    if (error != kHostErrorNone || path.handle() == nullptr || !paints) {
        return path.CheckInAfter(error);
    }

    for (int32_t segment = 0; segment < count && error == kHostErrorNone; ++segment) {
        error = in_data->abort_check(in_data->effect_ref);
        if (error != kHostErrorNone) break;
        error = WalkSegment(in_data, path_data, path.handle(), segment, spacing, stamp, context);
    }
    return path.CheckInAfter(error);
}

int32_t TruncateToPixel(double coordinate) {
    constexpr double kLowest = std::numeric_limits<int32_t>::min();
    constexpr double kHighest = std::numeric_limits<int32_t>::max();
    // Clamping comes first because converting an out-of-range double is undefined: 3e9 becomes
    // 2147483647, while -2.7 simply truncates to -2.
    return static_cast<int32_t>(std::clamp(coordinate, kLowest, kHighest));
}

}  // namespace halvex
