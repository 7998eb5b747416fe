// The path-query and path-data services: the layer's masks checked out at a time, and their
// segments measured.
#include <memory>

#include "call_context.h"
#include "callback_boundary.h"
#include "path_geometry.h"
#include "service_tables.h"

namespace halvex::runtime::detail {

namespace {

HostError Checkout(HostEffectRef effect_ref, int32_t path_id, int32_t time, int32_t,
                   uint32_t time_scale, HostPathHandle* path) {
    return Guarded(StateOf(effect_ref), Operation::kPathCheckout, [&](HostState& state) -> HostError {
        if (path == nullptr || time_scale == 0) return kHostErrorBadCallbackParameter;
        *path = nullptr;
        if (path_id < 1 || static_cast<std::size_t>(path_id) > state.masks.size()) {
            return kHostErrorNone;
        }
        const Mask& mask = state.masks[static_cast<std::size_t>(path_id) - 1];
        if (mask.keys.empty()) return kHostErrorNone;
        auto checked_out = std::make_unique<CheckedOutPath>();
        checked_out->path_id = path_id;
        checked_out->shape = ShapeAt(mask, static_cast<double>(time) / time_scale);
        *path = reinterpret_cast<HostPathHandle>(state.paths.Add(std::move(checked_out)));
        state.counters.checked_out_paths.fetch_add(1);
        return kHostErrorNone;
    });
}

HostError Checkin(HostEffectRef effect_ref, int32_t, uint8_t, HostPathHandle path) {
    return Guarded(StateOf(effect_ref), Operation::kPathCheckin, [&](HostState& state) -> HostError {
        if (path == nullptr) return kHostErrorNone;  // nothing was checked out
        if (state.paths.Take(path) == nullptr) return kHostErrorBadCallbackParameter;
        state.counters.checked_out_paths.fetch_sub(1);
        return kHostErrorNone;
    });
}

const CheckedOutPath* Resolve(HostState& state, HostPathHandle path) {
    return path != nullptr ? state.paths.Find(path) : nullptr;
}

HostError IsOpen(HostEffectRef effect_ref, HostPathHandle path, uint8_t* open) {
    return Guarded(StateOf(effect_ref), Operation::kPathIsOpen, [&](HostState& state) -> HostError {
        const CheckedOutPath* checked_out = Resolve(state, path);
        if (checked_out == nullptr || open == nullptr) return kHostErrorBadCallbackParameter;
        *open = checked_out->shape.closed ? 0 : 1;
        return kHostErrorNone;
    });
}

HostError SegmentCountOf(HostEffectRef effect_ref, HostPathHandle path, int32_t* count) {
    return Guarded(StateOf(effect_ref), Operation::kPathSegmentCount, [&](HostState& state) -> HostError {
        const CheckedOutPath* checked_out = Resolve(state, path);
        if (checked_out == nullptr || count == nullptr) return kHostErrorBadCallbackParameter;
        *count = SegmentCount(checked_out->shape);
        return kHostErrorNone;
    });
}

// The preparation behind prep, if it was made for that path and segment.
const PreparedSegment* ResolvePrep(HostState& state, HostPathHandle path, int32_t segment,
                                   HostSegmentPrep prep) {
    const PreparedSegment* prepared = prep != nullptr ? state.segments.Find(prep) : nullptr;
    if (prepared == nullptr || prepared->path != Resolve(state, path) ||
        prepared->segment != segment) {
        return nullptr;
    }
    return prepared;
}

// Arc length is measured to the accuracy the host promises whatever precision is asked for.
HostError Prepare(HostEffectRef effect_ref, HostPathHandle path, int32_t segment, int32_t,
                  HostSegmentPrep* prep) {
    return Guarded(StateOf(effect_ref), Operation::kPathPrepareSegment, [&](HostState& state) -> HostError {
        const CheckedOutPath* checked_out = Resolve(state, path);
        if (checked_out == nullptr || prep == nullptr || segment < 0 ||
            segment >= SegmentCount(checked_out->shape)) {
            return kHostErrorBadCallbackParameter;
        }
        auto prepared = std::make_unique<PreparedSegment>();
        prepared->path = checked_out;
        prepared->segment = segment;
        prepared->prep = PrepareSegment(checked_out->shape, segment);
        *prep = reinterpret_cast<HostSegmentPrep>(state.segments.Add(std::move(prepared)));
        state.counters.prepared_segments.fetch_add(1);
        return kHostErrorNone;
    });
}

HostError Length(HostEffectRef effect_ref, HostPathHandle path, int32_t segment,
                 HostSegmentPrep prep, double* length) {
    return Guarded(StateOf(effect_ref), Operation::kPathSegmentLength, [&](HostState& state) -> HostError {
        const PreparedSegment* prepared = ResolvePrep(state, path, segment, prep);
        if (prepared == nullptr || length == nullptr) return kHostErrorBadCallbackParameter;
        *length = SegmentLength(prepared->prep);
        return kHostErrorNone;
    });
}

HostError PointAt(HostEffectRef effect_ref, HostPathHandle path, HostSegmentPrep prep,
                  int32_t segment, double distance, double* x, double* y) {
    return Guarded(StateOf(effect_ref), Operation::kPathPointAtDistance, [&](HostState& state) -> HostError {
        const PreparedSegment* prepared = ResolvePrep(state, path, segment, prep);
        if (prepared == nullptr || x == nullptr || y == nullptr) {
            return kHostErrorBadCallbackParameter;
        }
        const Vec2 point = PointAtDistance(prepared->prep, distance);
        *x = point.x;
        *y = point.y;
        return kHostErrorNone;
    });
}

HostError Release(HostEffectRef effect_ref, HostPathHandle path, int32_t segment,
                  HostSegmentPrep prep) {
    return Guarded(StateOf(effect_ref), Operation::kPathReleaseSegment, [&](HostState& state) -> HostError {
        if (ResolvePrep(state, path, segment, prep) == nullptr) {
            return kHostErrorBadCallbackParameter;
        }
        state.segments.Take(prep);
        state.counters.prepared_segments.fetch_sub(1);
        return kHostErrorNone;
    });
}

}  // namespace

const PathQueryService& PathQueryTable() {
    static const PathQueryService table{&Checkout, &Checkin};
    return table;
}

const PathDataService& PathDataTable() {
    static const PathDataService table{&IsOpen, &SegmentCountOf, &Prepare,
                                       &Length, &PointAt,        &Release};
    return table;
}

}  // namespace halvex::runtime::detail
