// What every mask that a path file yields must satisfy before our host may draw it: the shape
// of the host's mask model (keys in time order sharing vertex count and closedness) and the
// path files' own limits. A mask outside them reaches the effect as a path whose lengths are
// infinite or whose keys cannot interpolate.
#pragma once

#include <cmath>
#include <vector>

#include "fuzz_check.h"
#include "halvex/cli/path_files.h"
#include "halvex/runtime/mask.h"

namespace halvex::fuzz {

inline bool WithinCoordinateLimit(const runtime::Vec2& p, double limit) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) <= limit &&
           std::fabs(p.y) <= limit;
}

inline void CheckMasks(const std::vector<runtime::Mask>& masks) {
    HALVEX_FUZZ_CHECK(masks.size() <= cli::kMaxMasks, "more masks than a path file may hold");
    for (const runtime::Mask& mask : masks) {
        HALVEX_FUZZ_CHECK(!mask.keys.empty(), "a mask without a key");
        HALVEX_FUZZ_CHECK(mask.keys.size() <= cli::kMaxKeysPerMask,
                          "more keys than a mask may have");
        const runtime::MaskShape& first = mask.keys.front().shape;
        for (std::size_t k = 0; k < mask.keys.size(); ++k) {
            const runtime::MaskKey& key = mask.keys[k];
            HALVEX_FUZZ_CHECK(std::isfinite(key.time), "a key at a time that is not finite");
            if (k > 0)
                HALVEX_FUZZ_CHECK(mask.keys[k - 1].time < key.time, "keys out of time order");
            HALVEX_FUZZ_CHECK(!key.shape.vertices.empty(), "a shape without vertices");
            HALVEX_FUZZ_CHECK(key.shape.vertices.size() <= cli::kMaxVerticesPerShape,
                              "more vertices than a shape may have");
            HALVEX_FUZZ_CHECK(key.shape.vertices.size() == first.vertices.size(),
                              "keys of one mask with different vertex counts");
            HALVEX_FUZZ_CHECK(key.shape.closed == first.closed, "keys of one mask open and closed");
            for (const runtime::MaskVertex& v : key.shape.vertices) {
                HALVEX_FUZZ_CHECK(WithinCoordinateLimit(v.point, cli::kMaxCoordinate),
                                  "a vertex beyond the coordinate limit");
                // A tangent spans from its vertex to a control point, both within the limit.
                HALVEX_FUZZ_CHECK(WithinCoordinateLimit(v.in_tangent, 2 * cli::kMaxCoordinate),
                                  "an in-tangent beyond the coordinate limit");
                HALVEX_FUZZ_CHECK(WithinCoordinateLimit(v.out_tangent, 2 * cli::kMaxCoordinate),
                                  "an out-tangent beyond the coordinate limit");
            }
        }
    }
}

}  // namespace halvex::fuzz
