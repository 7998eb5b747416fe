#include "refine/kernel_pass.h"

#include <algorithm>

#include "common/pixel_traits.h"

namespace halvex {
namespace {

constexpr int32_t kKernelFlags = 3;
constexpr double kKernelMultiplier = 1.0;

template <class P, KernelChannels C>
struct ChannelSums {
    uint32_t alpha = 0, red = 0, green = 0, blue = 0;

    void Add(const P& pixel, uint32_t weight) {
        alpha += pixel.alpha * weight;
        if constexpr (C == KernelChannels::kAll) {
            red += pixel.red * weight;
            green += pixel.green * weight;
            blue += pixel.blue * weight;
        }
    }

    void WriteMean(uint32_t weight_sum, P& destination) const {
        using Channel = typename PixelTraits<P>::Channel;
        destination.alpha = static_cast<Channel>(alpha / weight_sum);
        if constexpr (C == KernelChannels::kAll) {
            destination.red = static_cast<Channel>(red / weight_sum);
            destination.green = static_cast<Channel>(green / weight_sum);
            destination.blue = static_cast<Channel>(blue / weight_sum);
        }
    }
};

template <class P, KernelChannels C>
void CopyBlurredChannels(const P& source, P& destination) {
    destination.alpha = source.alpha;
    if constexpr (C == KernelChannels::kAll) {
        destination.red = source.red;
        destination.green = source.green;
        destination.blue = source.blue;
    }
}

// One pass, at the depth of its destination world.
template <PassDirection D, KernelChannels C>
HostError RunPass(HostInData* in_data, const ProgressRecord& progress, World* source,
                  World* destination, FeatherRecord& record) {
    return WithPixelType(*destination, [&](auto pixel) {
        using P = decltype(pixel);
        return Iterate<P>(in_data, progress, source, nullptr, &record, KernelPixel<P, D, C>,
                          destination);
    });
}

}  // namespace

template <class P, PassDirection D, KernelChannels C>
HostError KernelPixel(void* feather_record, int32_t x, int32_t y, P* source, P* destination) {
    const auto& record = *static_cast<const FeatherRecord*>(feather_record);
    const int64_t p = PositionAlong<D>(x, y);
    const int64_t lo = std::max<int64_t>(0, p - record.radius);
    const int64_t hi = std::min<int64_t>(p + record.radius, int64_t{record.count} - 1);
    const std::ptrdiff_t step = StepAlong<D, P>(record.stride);

    const P* pixel = StepBytes(static_cast<const P*>(source), (lo - p) * step);
    const uint32_t* weight = record.kernel + (lo - p + record.radius);
    ChannelSums<P, C> sums;
    uint32_t weight_sum = 0;
    for (int64_t i = lo; i <= hi; ++i, ++weight, pixel = StepBytes(pixel, step)) {
        sums.Add(*pixel, *weight);
        weight_sum += *weight;
    }
    // Only a kernel whose weights vanish over the whole clipped window gets here with 0; the
    // pixel then keeps its own value rather than dividing by nothing.
    if (weight_sum == 0) {
        CopyBlurredChannels<P, C>(*source, *destination);
    } else {
        sums.WriteMean(weight_sum, *destination);
    }
    return kHostErrorNone;
}

template <KernelChannels C>
HostError SeparableKernelBlur(HostInData* in_data, ProgressRecord& progress, World* scratch,
                              World* image, double radius) {
    const HostUtilityCallbacks& utils = *in_data->utils;
    const auto r = static_cast<int32_t>(utils.ceiling(radius));
    const int64_t weight_count = 2 * int64_t{r} + 1;
    HostMemHandle handle = utils.new_handle(static_cast<uint64_t>(weight_count) * sizeof(uint32_t));
    if (handle == nullptr) return kHostErrorOutOfMemory;
    auto* kernel = static_cast<uint32_t*>(utils.lock_handle(handle));

    // The service hands back a diameter too; the passes rely on 2r + 1 alone.
    int32_t diameter = static_cast<int32_t>(weight_count);
    HostError error = utils.gaussian_kernel(in_data->effect_ref, radius, kKernelFlags,
                                            kKernelMultiplier, &diameter, kernel);
    if (error == kHostErrorNone) {
        FeatherRecord horizontal{r, image->width, static_cast<std::ptrdiff_t>(image->row_bytes),
                                 kernel};
        error =
            RunPass<PassDirection::kHorizontal, C>(in_data, progress, image, scratch, horizontal);
    }
    progress.base += progress.increment;
    if (error == kHostErrorNone) {
        FeatherRecord vertical{r, image->height, static_cast<std::ptrdiff_t>(scratch->row_bytes),
                               kernel};
        error = RunPass<PassDirection::kVertical, C>(in_data, progress, scratch, image, vertical);
    }
    progress.base += progress.increment;

    const HostError unlock_error = utils.unlock_handle(handle);
    const HostError dispose_error = utils.dispose_handle(handle);
    if (error == kHostErrorNone) error = unlock_error;
    if (error == kHostErrorNone) error = dispose_error;
    return error;
}

template HostError SeparableKernelBlur<KernelChannels::kAll>(HostInData*, ProgressRecord&, World*,
                                                             World*, double);
template HostError SeparableKernelBlur<KernelChannels::kAlpha>(HostInData*, ProgressRecord&, World*,
                                                               World*, double);

#define HALVEX_KERNEL_PIXEL(P, D, C)                                                       \
    template HostError KernelPixel<P, PassDirection::D, KernelChannels::C>(void*, int32_t, \
                                                                           int32_t, P*, P*);
HALVEX_KERNEL_PIXEL(Pixel8, kHorizontal, kAll)
HALVEX_KERNEL_PIXEL(Pixel8, kVertical, kAll)
HALVEX_KERNEL_PIXEL(Pixel8, kHorizontal, kAlpha)
HALVEX_KERNEL_PIXEL(Pixel8, kVertical, kAlpha)
HALVEX_KERNEL_PIXEL(Pixel16, kHorizontal, kAll)
HALVEX_KERNEL_PIXEL(Pixel16, kVertical, kAll)
HALVEX_KERNEL_PIXEL(Pixel16, kHorizontal, kAlpha)
HALVEX_KERNEL_PIXEL(Pixel16, kVertical, kAlpha)
#undef HALVEX_KERNEL_PIXEL

}  // namespace halvex
