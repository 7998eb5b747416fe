// A matte in an output world's alpha beside a scratch world, both with colours that the matte
// passes must leave alone: the fixture of the thin and feather tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/host_calls.h"
#include "common/pixel_traits.h"
#include "halvex/runtime/call_records.h"
#include "halvex/runtime/host.h"

namespace halvex {

using Alphas = std::vector<std::vector<int32_t>>;  // rows of alphas

template <class P>
class MatteScene {
public:
    static constexpr runtime::Depth kDepth =
        PixelTraits<P>::kDeep ? runtime::Depth::k16 : runtime::Depth::k8;
    using Channel = typename PixelTraits<P>::Channel;

    // alpha_at(x, y) gives the matte; the scratch world's alpha starts at scratch_alpha.
    template <class F>
    MatteScene(int32_t width, int32_t height, F alpha_at, Channel scratch_alpha,
               ProgressRecord progress)
        : output_(host_.MakeWorld(width, height, kDepth)),
          scratch_(host_.MakeWorld(width, height, kDepth)),
          progress_(progress) {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                output_.At<P>(x, y) = P{static_cast<Channel>(alpha_at(x, y)), Colour(x, y, 1),
                                        Colour(x, y, 2), Colour(x, y, 3)};
                scratch_.At<P>(x, y) =
                    P{scratch_alpha, Colour(x, y, 4), Colour(x, y, 5), Colour(x, y, 6)};
            }
        }
    }

    static Channel Colour(int32_t x, int32_t y, int32_t k) {
        return static_cast<Channel>((x * 7 + y * 13 + k * 31) % 251);
    }

    Alphas Matte() const {
        Alphas rows(static_cast<std::size_t>(output_.height()));
        for (int32_t y = 0; y < output_.height(); ++y) {
            for (int32_t x = 0; x < output_.width(); ++x) {
                rows[static_cast<std::size_t>(y)].push_back(output_.At<P>(x, y).alpha);
            }
        }
        return rows;
    }

    bool ColoursUntouched() const {
        for (int32_t y = 0; y < output_.height(); ++y) {
            for (int32_t x = 0; x < output_.width(); ++x) {
                const P& o = output_.At<P>(x, y);
                const P& s = scratch_.At<P>(x, y);
                if (o.red != Colour(x, y, 1) || o.green != Colour(x, y, 2) ||
                    o.blue != Colour(x, y, 3) || s.red != Colour(x, y, 4) ||
                    s.green != Colour(x, y, 5) || s.blue != Colour(x, y, 6)) {
                    return false;
                }
            }
        }
        return true;
    }

    runtime::Host& host() { return host_; }
    const ProgressRecord& progress() const { return progress_; }

protected:
    runtime::Host host_{{.threads = 4}};
    runtime::CallRecords call_{host_, {}};
    runtime::OwnedWorld output_, scratch_;
    ProgressRecord progress_;
};

}  // namespace halvex
