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
    return Guarded(StateOf(effect_ref), Operation::kPathCheckout, [&](HostState& state) {
        if (path == nullptr || time_scale == 0) return kRefused;
        *path = nullptr;
        if (path_id < 1 || static_cast<std::size_t>(path_id) > state.masks.size()) {
            return kOk;
        }
        const Mask& mask = state.masks[static_cast<std::size_t>(path_id) - 1];
        if (mask.keys.empty()) return kOk;
        auto checked_out = std::make_unique<CheckedOutPath>();
        checked_out->path_id = path_id;
        checked_out->shape = ShapeAt(mask, static_cast<double>(time) / time_scale);
        *path = reinterpret_cast<HostPathHandle>(state.paths.Add(std::move(checked_out)));
        state.counters.checked_out_paths.fetch_add(1);
        return kOk;
    });
}

HostError Checkin(HostEffectRef effect_ref, int32_t, uint8_t, HostPathHandle path) {
    return Guarded(StateOf(effect_ref), Operation::kPathCheckin, [&](HostState& state) {
        if (path == nullptr) return kOk;  // nothing was checked out
        if (state.paths.Take(path) == nullptr) return kRefused;
        state.counters.checked_out_paths.fetch_sub(1);
        return kOk;
    });
}

const CheckedOutPath* Resolve(HostState& state, HostPathHandle path) {
    return path != nullptr ? state.paths.Find(path) : nullptr;
}

HostError IsOpen(HostEffectRef effect_ref, HostPathHandle path, uint8_t* open) {
    return Guarded(StateOf(effect_ref), Operation::kPathIsOpen, [&](HostState& state) {
        const CheckedOutPath* checked_out = Resolve(state, path);
        if (checked_out == nullptr || open == nullptr) return kRefused;
        *open = checked_out->shape.closed ? 0 : 1;
        return kOk;
    });
}

HostError SegmentCountOf(HostEffectRef effect_ref, HostPathHandle path, int32_t* count) {
    return Guarded(StateOf(effect_ref), Operation::kPathSegmentCount, [&](HostState& state) {
        const CheckedOutPath* checked_out = Resolve(state, path);
        if (checked_out == nullptr || count == nullptr) return kRefused;
        *count = SegmentCount(checked_out->shape);
        return kOk;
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
    return Guarded(StateOf(effect_ref), Operation::kPathPrepareSegment, [&](HostState& state) {
        const CheckedOutPath* checked_out = Resolve(state, path);
        if (checked_out == nullptr || prep == nullptr || segment < 0 ||
            segment >= SegmentCount(checked_out->shape)) {
            return kRefused;
        }
        auto prepared = std::make_unique<PreparedSegment>();
        prepared->path = checked_out;
        prepared->segment = segment;
        prepared->prep = PrepareSegment(checked_out->shape, segment);
        *prep = reinterpret_cast<HostSegmentPrep>(state.segments.Add(std::move(prepared)));
        state.counters.prepared_segments.fetch_add(1);
        return kOk;
    });
}

HostError Length(HostEffectRef effect_ref, HostPathHandle path, int32_t segment,
                 HostSegmentPrep prep, double* length) {
    return Guarded(StateOf(effect_ref), Operation::kPathSegmentLength, [&](HostState& state) {
        const PreparedSegment* prepared = ResolvePrep(state, path, segment, prep);
        if (prepared == nullptr || length == nullptr) return kRefused;
        *length = SegmentLength(prepared->prep);
        return kOk;
    });
}

HostError PointAt(HostEffectRef effect_ref, HostPathHandle path, HostSegmentPrep prep,
                  int32_t segment, double distance, double* x, double* y) {
    return Guarded(StateOf(effect_ref), Operation::kPathPointAtDistance, [&](HostState& state) {
        const PreparedSegment* prepared = ResolvePrep(state, path, segment, prep);
        if (prepared == nullptr || x == nullptr || y == nullptr) {
            return kRefused;
        }
        const Vec2 point = PointAtDistance(prepared->prep, distance);
        *x = point.x;
        *y = point.y;
        return kOk;
    });
}

HostError Release(HostEffectRef effect_ref, HostPathHandle path, int32_t segment,
                  HostSegmentPrep prep) {
    return Guarded(StateOf(effect_ref), Operation::kPathReleaseSegment, [&](HostState& state) {
        if (ResolvePrep(state, path, segment, prep) == nullptr) {
            return kRefused;
        }
        state.segments.Take(prep);
        state.counters.prepared_segments.fetch_sub(1);
        return kOk;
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
