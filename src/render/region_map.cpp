#include "render/region_map.h"

#include <atomic>

#include "common/pixel_traits.h"
#include "common/row_iteration.h"
#include "paths/checked_out_path.h"
#include "refine/highlight_band.h"
#include "render/matte_ops.h"

namespace halvex {
namespace {

// One full-image pass of a per-pixel operation, a row per host call. Each pass picks its 8-bit
// or 16-bit member by its own destination's depth; the progress base grows after the pass,
// failed or not.
class MapPasses {
public:
    MapPasses(HostInData* in_data, ProgressRecord& progress)
        : in_data_(in_data), progress_(progress) {}

    // operation maps a pixel-type tag to the operation's rule for that type; record is the
    // rule's own record.
    template <class Operation, class Record = NoRecord>
    HostError Run(World* source, Operation operation, World* destination,
                  const Record& record = Record{}) {
        const HostError error = WithPixelType(*destination, [&](auto pixel) {
            constexpr auto kRule = decltype(operation(pixel))::kRule;
            return IterateMatteRows<kRule>(in_data_, progress_, source, record, destination);
        });
        progress_.base += progress_.increment;
        return error;
    }

private:
    HostInData* in_data_;
    ProgressRecord& progress_;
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
    if (error == kHostErrorNone) {
        error = PaintHighlightBand(in_data, progress, region_map, services.path_query,
                                   services.path_data, path_id, highlight_radius);
    }
    return error;
}

// Draws each present, closed path of the set and toggles its mark where the mask covers.
template <class Toggle>
HostError ToggleEachPath(HostInData* in_data, MapPasses& passes, const PathServices& services,
                         World* output, World* region_map, PathIdSet path_ids, Toggle toggle) {
    for (const int32_t path_id : path_ids) {
        PathProbe probe;
        HostError error =
            ProbePath(in_data, services.path_query, services.path_data, path_id, probe);
        if (error != kHostErrorNone) return error;
        if (!probe.present || probe.open) continue;
        error = DrawMask(in_data, passes, services, path_id, output);
        if (error == kHostErrorNone) error = passes.Run(output, toggle, region_map);
        if (error != kHostErrorNone) return error;
    }
    return kHostErrorNone;
}

// Background: covered by an even number of outside paths (none included) and by no inside
// path an odd number of times. Foreground: covered by an odd number of inside paths.
HostError BuildFromPathSets(HostInData* in_data, MapPasses& passes, const PathServices& services,
                            World* output, World* region_map, PathIdSet inside_ids,
                            PathIdSet outside_ids) {
    HostError error = ToggleEachPath(in_data, passes, services, output, region_map, outside_ids,
                                     HALVEX_OPERATION(ToggleBackground));
    if (error == kHostErrorNone) {
        error = passes.Run(nullptr, HALVEX_OPERATION(InvertBackground), region_map);
    }
    if (error == kHostErrorNone) {
        error = ToggleEachPath(in_data, passes, services, output, region_map, inside_ids,
                               HALVEX_OPERATION(ToggleForeground));
    }
    if (error == kHostErrorNone) {
        error = passes.Run(nullptr, HALVEX_OPERATION(MarkUncertain), region_map);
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
    MapPasses passes(in_data, progress);
    const PathServices services{path_query, path_data, mask_service};

    const ValueRecord zero{0};
    HostError error = passes.Run(nullptr, HALVEX_OPERATION(FillPixel), region_map, zero);
    if (error == kHostErrorNone && mode.kind == PathModeKind::kSinglePath) {
        error = BuildFromSinglePath(in_data, progress, passes, services, output, region_map,
                                    mode.single_path_id, highlight_radius);
    } else if (error == kHostErrorNone && mode.kind == PathModeKind::kMultiPath) {
        error = BuildFromPathSets(in_data, passes, services, output, region_map, inside_ids,
                                  outside_ids);
    }
    if (error == kHostErrorNone && invert) {
        error = passes.Run(nullptr, HALVEX_OPERATION(SwapMarks), region_map);
    }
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
