#include "render/matte_marks.h"

#include <utility>

#include "common/pixel_traits.h"

namespace halvex {
namespace {

template <class P>
constexpr auto kFullChannel = static_cast<typename PixelTraits<P>::Channel>(PixelTraits<P>::kFull);

template <class P>
bool Covers(const P& mask) {
    return mask.alpha >= PixelTraits<P>::kCovered;
}

// Set for the toggles: from the covered threshold on, matching the mask's own test.
template <class P>
bool IsSetForToggle(int32_t channel) {
    return channel >= PixelTraits<P>::kCovered;
}

template <class P>
bool IsBelowHalf(int32_t channel) {
    return channel < PixelTraits<P>::kHalf;
}

}  // namespace

template <class P>
HostError SplitByMask(const NoRecord&, int32_t, int32_t, const P* mask, P* map) {
    const bool inside = !IsBelowHalf<P>(mask->alpha);
    map->red = inside ? kFullChannel<P> : 0;
    map->green = inside ? 0 : kFullChannel<P>;
    return kHostErrorNone;
}

template <class P>
HostError ToggleBackground(const NoRecord&, int32_t, int32_t, const P* mask, P* map) {
    const bool flips_on = Covers(*mask) != IsSetForToggle<P>(map->green);
    map->green = flips_on ? kFullChannel<P> : 0;
    return kHostErrorNone;
}

template <class P>
HostError InvertBackground(const NoRecord&, int32_t, int32_t, const P*, P* map) {
    map->green = IsBelowHalf<P>(map->green) ? kFullChannel<P> : 0;
    return kHostErrorNone;
}

template <class P>
HostError ToggleForeground(const NoRecord&, int32_t, int32_t, const P* mask, P* map) {
    if (Covers(*mask) != IsSetForToggle<P>(map->red)) {
        map->red = kFullChannel<P>;
        map->green = 0;
    } else {
        map->red = 0;
    }
    return kHostErrorNone;
}

template <class P>
HostError MarkUncertain(const NoRecord&, int32_t, int32_t, const P*, P* map) {
    const bool unmarked = IsBelowHalf<P>(map->red) && IsBelowHalf<P>(map->green);
    map->alpha = unmarked ? kFullChannel<P> : 0;
    return kHostErrorNone;
}

template <class P>
HostError SwapMarks(const NoRecord&, int32_t, int32_t, const P*, P* map) {
    std::swap(map->red, map->green);
    return kHostErrorNone;
}

HALVEX_INSTANTIATE_MATTE_RULE(SplitByMask, NoRecord)
HALVEX_INSTANTIATE_MATTE_RULE(ToggleBackground, NoRecord)
HALVEX_INSTANTIATE_MATTE_RULE(InvertBackground, NoRecord)
HALVEX_INSTANTIATE_MATTE_RULE(ToggleForeground, NoRecord)
HALVEX_INSTANTIATE_MATTE_RULE(MarkUncertain, NoRecord)
HALVEX_INSTANTIATE_MATTE_RULE(SwapMarks, NoRecord)

}  // namespace halvex
