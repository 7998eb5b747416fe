#include "render/region_map.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

#include "common/pixel_traits.h"
#include "common/row_iteration.h"
#include "paths/checked_out_path.h"
#include "refine/highlight_band.h"
#include "render/matte_ops.h"

namespace halvex {
namespace {

// A pass put off until the next pass over the map, so that both run over each row in one host
// call while the row is in the cache: the rows of its 8-bit and 16-bit rules, its record, the
// world it reads its mask from (none for a map-only pass) and the world it writes (none: the
// map). Its rows are reached through the worlds themselves, not through the host's source.
struct MapStep {
    HostError (*row8)(const MapStep& step, int32_t x, int32_t y, Pixel8* map, int32_t length);
    HostError (*row16)(const MapStep& step, int32_t x, int32_t y, Pixel16* map, int32_t length);
    const void* record;
    const World* source;
    const World* target;

    HostError Row(int32_t x, int32_t y, Pixel8* map, int32_t length) const {
        return row8(*this, x, y, map, length);
    }
    HostError Row(int32_t x, int32_t y, Pixel16* map, int32_t length) const {
        return row16(*this, x, y, map, length);
    }
    bool Uses(const World* world) const { return source == world || target == world; }
};

// The record of the passes put off without one: it outlives every build.
constexpr NoRecord kNoRecord{};

// Passes put off at the most, and one more for the pass that runs with them.
constexpr int32_t kMostDeferredSteps = 5;
constexpr std::size_t kMostFusedSteps = kMostDeferredSteps + 1;

template <auto Rule>
HostError StepRow(const MapStep& step, int32_t x, int32_t y, RulePixel<Rule>* map, int32_t length) {
    using P = RulePixel<Rule>;
    const MatteRowRecord<RuleRecord<Rule>> row{length,
                                               static_cast<const RuleRecord<Rule>*>(step.record)};
    const P* source = step.source != nullptr ? PixelRow<P>(*step.source, y) + x : nullptr;
    P* destination = step.target != nullptr ? PixelRow<P>(*step.target, y) + x : map;
    return ApplyAlongRow<Rule>(row, x, y, source, destination);
}

// The rows of a pass over the map: the passes put off before it, in their order, then its own
// rule, if any, each over the whole row before the next.
template <class P, auto Rule>
struct FusedMapRecord {
    int32_t row_length = 0;
    std::array<MapStep, kMostFusedSteps> steps{};
    int32_t step_count = 0;
    const void* rule_record = nullptr;  // the rule's own record
};

// Whether a fused pass has a rule of its own, or only runs the passes put off (Rule nullptr).
// Told by the type: comparing a function's address with null is no constant expression where
// the sanitizers are on.
template <auto Rule>
inline constexpr bool kHasRule = !std::is_same_v<decltype(Rule), std::nullptr_t>;

template <class P, auto Rule>
HostError FusedMapRow(const FusedMapRecord<P, Rule>& record, int32_t x, int32_t y, const P* source,
                      P* map) {
    for (int32_t i = 0; i < record.step_count; ++i) {
        const MapStep& step = record.steps[static_cast<std::size_t>(i)];
        if (const HostError error = step.Row(x, y, map, record.row_length)) {
            return error;
        }
    }
    if constexpr (!kHasRule<Rule>) {
        return kHostErrorNone;
    } else {
        const MatteRowRecord<RuleRecord<Rule>> row{
            record.row_length, static_cast<const RuleRecord<Rule>*>(record.rule_record)};
        return ApplyAlongRow<Rule>(row, x, y, source, map);
    }
}

// Full-image passes of per-pixel operations, a row per host call. Each pass picks its 8-bit or
// 16-bit member by its own destination's depth. Passes over the region map are put off
// (Defer) and run with the next pass over the map, row by row, or on their own once nothing
// follows (Flush): the map's pixels come out as they would pass after pass, and the map is
// streamed through memory once for all of them. A pass put off that reads a mask runs at the
// latest with the pass that next writes the mask's world, which then walks the map's rows too
// and writes the world's row after the passes put off have read it. The progress base grows
// by one increment for every pass, failed or not, once its host iteration has run.
class MapPasses {
public:
    MapPasses(HostInData* in_data, ProgressRecord& progress, World* region_map)
        : in_data_(in_data), progress_(progress), region_map_(region_map) {}

    // operation maps a pixel-type tag to the operation's rule for that type; record is the
    // rule's own record.
    template <class Operation, class Record = NoRecord>
    HostError Run(World* source, Operation operation, World* destination,
                  const Record& record = Record{}) {
        if (destination != region_map_) {
            return RunOnOtherWorld(source, operation, destination, record);
        }
        // The passes put off come first wherever the map is read or not walked whole.
        if (source == region_map_ || !Covers(source, *destination)) {
            if (const HostError error = Flush()) return error;
        }
        return WithPixelType(*destination, [&](auto pixel) {
            using P = decltype(pixel);
            return RunFused<P, decltype(operation(pixel))::kRule>(source, &record);
        });
    }

    // The operation over the map, run with the next pass over the map. It reads its mask from
    // source, if any, which must then stay unchanged until it has run. record must outlive
    // the build.
    template <class Operation, class Record = NoRecord>
    HostError Defer(Operation operation, const Record& record = kNoRecord,
                    World* source = nullptr) {
        if (source == region_map_ || (source != nullptr && !ReachesRows(*source))) {
            return Run(source, operation, region_map_, record);
        }
        if (step_count_ == kMostDeferredSteps) {
            if (const HostError error = Flush()) return error;
        }
        Append(operation, record, source, nullptr);
        return kHostErrorNone;
    }

    // Before world is written from outside these passes: runs the passes put off that read it.
    HostError BeforeWriting(const World* world) { return Uses(world) ? Flush() : kHostErrorNone; }

    // Runs the passes put off, if any, in one iteration of their own.
    HostError Flush() {
        if (step_count_ == 0) return kHostErrorNone;
        return WithPixelType(*region_map_, [&](auto pixel) {
            using P = decltype(pixel);
            return RunFused<P, nullptr>(nullptr, nullptr);
        });
    }

private:
    // Whether a pass with this source still walks every pixel of the map, as the passes put
    // off would on their own.
    static bool Covers(const World* source, const World& map) {
        return source == nullptr || (source->width >= map.width && source->height >= map.height);
    }

    bool Uses(const World* world) const {
        for (int32_t i = 0; i < step_count_; ++i) {
            if (steps_[static_cast<std::size_t>(i)].Uses(world)) return true;
        }
        return false;
    }

    // Whether a pass put off can reach world's rows itself for every row of the map: a world
    // of the map's depth, at least its size, whose rows the host would walk too. Any other
    // world goes to the host, which refuses what it cannot walk.
    bool ReachesRows(const World& world) const {
        return IsDeep(world) == IsDeep(*region_map_) && Covers(&world, *region_map_) &&
               (IsDeep(world) ? HasUsablePixels<Pixel16>(world) : HasUsablePixels<Pixel8>(world));
    }

    template <class Operation, class Record>
    void Append(Operation operation, const Record& record, const World* source,
                const World* target) {
        steps_[static_cast<std::size_t>(step_count_++)] = {
            &StepRow<decltype(operation(Pixel8{}))::kRule>,
            &StepRow<decltype(operation(Pixel16{}))::kRule>, &record, source, target};
    }

    // A pass over another world. Where passes put off read that world, they run first; a pass
    // that reads nothing over a world of the map's size runs with them, in the same walk.
    template <class Operation, class Record>
    HostError RunOnOtherWorld(World* source, Operation operation, World* destination,
                              const Record& record) {
        if (Uses(destination)) {
            const bool joins = source == nullptr && destination->width == region_map_->width &&
                               destination->height == region_map_->height &&
                               ReachesRows(*destination);
            if (joins) {
                Append(operation, record, nullptr, destination);
                return Flush();
            }
            if (const HostError error = Flush()) return error;
        }
        const HostError error = WithPixelType(*destination, [&](auto pixel) {
            constexpr auto kRule = decltype(operation(pixel))::kRule;
            return IterateMatteRows<kRule>(in_data_, progress_, source, record, destination);
        });
        progress_.base += progress_.increment;
        return error;
    }

    template <class P, auto Rule>
    HostError RunFused(World* source, const void* rule_record) {
        FusedMapRecord<P, Rule> record;
        record.row_length = RowLength(source, *region_map_);
        std::copy_n(steps_.begin(), step_count_, record.steps.begin());
        record.step_count = step_count_;
        record.rule_record = rule_record;
        const int32_t passes = step_count_ + (kHasRule<Rule> ? 1 : 0);
        step_count_ = 0;
        const HostError error =
            IterateRows<&FusedMapRow<P, Rule>>(in_data_, progress_, source, record, region_map_);
        progress_.base += passes * progress_.increment;
        return error;
    }

    HostInData* in_data_;
    ProgressRecord& progress_;
    World* region_map_;
    std::array<MapStep, kMostFusedSteps> steps_{};
    int32_t step_count_ = 0;
};

// An operation's two rules as one value: a pixel-type tag in, that rule out.
#define HALVEX_OPERATION(Name) [](auto pixel) { return MatteRuleOf<&Name<decltype(pixel)>>{}; }

int32_t FullValueOf(const World& world) {
    return IsDeep(world) ? PixelTraits<Pixel16>::kFull : PixelTraits<Pixel8>::kFull;
}

struct PathServices {
    const PathQueryService* path_query;
    const PathDataService* path_data;
    const MaskService* mask_service;
};

// The path's mask in the output's alpha: alpha set to full first, since the mask multiplies.
HostError DrawMask(HostInData* in_data, MapPasses& passes, const PathServices& services,
                   int32_t path_id, World* output) {
    const ValueRecord full{FullValueOf(*output)};
    HostError error = passes.Run(nullptr, HALVEX_OPERATION(FillAlpha), output, full);
    if (error == kHostErrorNone) error = passes.BeforeWriting(output);
    if (error == kHostErrorNone) {
        error = MaskWithPath(in_data, path_id, output, services.path_query, services.path_data,
                             services.mask_service);
    }
    return error;
}

HostError BuildFromSinglePath(HostInData* in_data, ProgressRecord& progress, MapPasses& passes,
                              const PathServices& services, World* output, World* region_map,
                              int32_t path_id, int32_t highlight_radius) {
    HostError error = DrawMask(in_data, passes, services, path_id, output);
    if (error == kHostErrorNone) {
        error = passes.Run(output, HALVEX_OPERATION(SplitByMask), region_map);
    }
    // The split leaves no uncertain pixel: the band around the outline becomes the one the
    // colour estimation works in.
    if (error == kHostErrorNone) error = passes.Flush();
    if (error == kHostErrorNone) {
        error = PaintHighlightBand(in_data, progress, region_map, services.path_query,
                                   services.path_data, path_id, highlight_radius);
    }
    return error;
}

// Draws each present, closed path of the set and toggles its mark where the mask covers.
template <class Toggle>
HostError ToggleEachPath(HostInData* in_data, MapPasses& passes, const PathServices& services,
                         World* output, PathIdSet path_ids, Toggle toggle) {
    for (const int32_t path_id : path_ids) {
        PathProbe probe;
        HostError error =
            ProbePath(in_data, services.path_query, services.path_data, path_id, probe);
        if (error != kHostErrorNone) return error;
        if (!probe.present || probe.open) continue;
        error = DrawMask(in_data, passes, services, path_id, output);
        // Put off until the output is written next: the alpha fill for the next path's mask,
        // or the passes that finish the map, then share its walk over the map.
        if (error == kHostErrorNone) error = passes.Defer(toggle, kNoRecord, output);
        if (error != kHostErrorNone) return error;
    }
    return kHostErrorNone;
}

// Background: covered by an even number of outside paths (none included) and by no inside
// path an odd number of times. Foreground: covered by an odd number of inside paths.
HostError BuildFromPathSets(HostInData* in_data, MapPasses& passes, const PathServices& services,
                            World* output, PathIdSet inside_ids, PathIdSet outside_ids) {
    HostError error = ToggleEachPath(in_data, passes, services, output, outside_ids,
                                     HALVEX_OPERATION(ToggleBackground));
    if (error == kHostErrorNone) {
        error = passes.Defer(HALVEX_OPERATION(InvertBackground));
    }
    if (error == kHostErrorNone) {
        error = ToggleEachPath(in_data, passes, services, output, inside_ids,
                               HALVEX_OPERATION(ToggleForeground));
    }
    if (error == kHostErrorNone) {
        error = passes.Defer(HALVEX_OPERATION(MarkUncertain));
    }
    return error;
}

}  // namespace

HostError MaskWithPath(HostInData* in_data, int32_t path_id, World* world,
                       const PathQueryService* path_query, const PathDataService* path_data,
                       const MaskService* mask_service) {
    CheckedOutPath path(in_data, path_query, path_id);
    HostError error = path.checkout_error();
    if (path.usable()) {
        uint8_t open = 1;
        error = path_data->is_open(in_data->effect_ref, path.handle(), &open);
        // Only a closed path encloses an area to keep.
        if (error == kHostErrorNone && open == 0) {
            HostPathHandle handle = path.handle();
            error = mask_service->mask_with_path(in_data->effect_ref, &handle, 0.0, 0.0, 0, 1.0,
                                                 in_data->render_quality, world, nullptr);
        }
    }
    // Here the check-in's answer comes first.
    const HostError checkin_error = path.CheckIn();
    return checkin_error != kHostErrorNone ? checkin_error : error;
}

HostError BuildRegionMap(HostInData* in_data, ProgressRecord& progress, World* output,
                         World* region_map, const PathQueryService* path_query,
                         const PathDataService* path_data, const MaskService* mask_service,
                         const PathMode& mode, PathIdSet inside_ids, PathIdSet outside_ids,
                         int32_t highlight_radius, bool invert) {
    MapPasses passes(in_data, progress, region_map);
    const PathServices services{path_query, path_data, mask_service};

    const ValueRecord zero{0};
    HostError error = passes.Defer(HALVEX_OPERATION(FillPixel), zero);
    if (error == kHostErrorNone && mode.kind == PathModeKind::kSinglePath) {
        error = BuildFromSinglePath(in_data, progress, passes, services, output, region_map,
                                    mode.single_path_id, highlight_radius);
    } else if (error == kHostErrorNone && mode.kind == PathModeKind::kMultiPath) {
        error = BuildFromPathSets(in_data, passes, services, output, inside_ids, outside_ids);
    }
    if (error == kHostErrorNone && invert) {
        error = passes.Defer(HALVEX_OPERATION(SwapMarks));
    }
    if (error == kHostErrorNone) error = passes.Flush();
    return error;
}

RegionClasses CheckRegionClasses(HostInData* in_data, const ProgressRecord& progress,
                                 World* region_map) {
    ClassScanRecord record;
    record.row_length = region_map->width;
    std::atomic_ref<uint8_t>(record.uncertain_found).store(0);
    std::atomic_ref<uint8_t>(record.foreground_found).store(0);
    std::atomic_ref<uint8_t>(record.background_found).store(0);

    // Each call scans its whole row.
    RegionClasses classes;
    classes.scan_error = WithPixelType(*region_map, [&](auto pixel) {
        using P = decltype(pixel);
        return IterateRows<&ScanClasses<P>>(in_data, progress, nullptr, record, region_map);
    });

    classes.uncertain = std::atomic_ref<uint8_t>(record.uncertain_found).load() != 0;
    classes.foreground = std::atomic_ref<uint8_t>(record.foreground_found).load() != 0;
    classes.background = std::atomic_ref<uint8_t>(record.background_found).load() != 0;
    return classes;
}

#undef HALVEX_OPERATION

}  // namespace halvex
