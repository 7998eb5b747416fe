#include "refine/thin_matte.h"

#include <algorithm>

#include "common/pixel_traits.h"
#include "passes/window_pass.h"

namespace halvex {
namespace {

// One pass; the host calls the row function once per row, given a rectangle one column wide.
template <class P, PassDirection D, Extreme E>
HostError RunPass(HostInData* in_data, const ProgressRecord& progress, World* source,
                  World* destination, WindowRecord& record) {
    record.columns = std::min(source->width, destination->width);
    const HostRect row_starts{0, 0, 1, destination->height};
    return Iterate<P>(in_data, progress, source, &row_starts, &record, WindowRow<P, D, E>,
                      destination);
}

template <Extreme E>
HostError SeparableExtreme(HostInData* in_data, ProgressRecord& progress, World* scratch,
                           World* output, double radius) {
    if (!(radius > 0.0)) return kHostErrorNone;
    const auto k = static_cast<int32_t>(radius);
    const double f = radius - in_data->utils->floor(radius);

    return WithPixelType(*output, [&](auto pixel) {
        using P = decltype(pixel);
        WindowRecord vertical{k, f, output->height, static_cast<std::ptrdiff_t>(output->row_bytes)};
        HostError error =
            RunPass<P, PassDirection::kVertical, E>(in_data, progress, output, scratch, vertical);
        progress.base += progress.increment;
        if (error == kHostErrorNone) {
            WindowRecord horizontal{k, f, output->width,
                                    static_cast<std::ptrdiff_t>(scratch->row_bytes)};
            error = RunPass<P, PassDirection::kHorizontal, E>(in_data, progress, scratch, output,
                                                              horizontal);
        }
        progress.base += progress.increment;
        return error;
    });
}

}  // namespace

HostError GrowMatte(HostInData* in_data, ProgressRecord& progress, World* scratch, World* output,
                    double radius) {
    return SeparableExtreme<Extreme::kMaximum>(in_data, progress, scratch, output, radius);
}

HostError ShrinkMatte(HostInData* in_data, ProgressRecord& progress, World* scratch, World* output,
                      double radius) {
    return SeparableExtreme<Extreme::kMinimum>(in_data, progress, scratch, output, radius);
}

HostError ThinMatte(HostInData* in_data, ProgressRecord& progress, World* scratch, World* output,
                    double thin_value) {
    // The sign only chooses the extreme: −3 grows by as much as 3 shrinks.
    if (thin_value > 0.0) return ShrinkMatte(in_data, progress, scratch, output, thin_value);
    if (thin_value < 0.0) return GrowMatte(in_data, progress, scratch, output, -thin_value);
    return kHostErrorNone;
}

}  // namespace halvex
