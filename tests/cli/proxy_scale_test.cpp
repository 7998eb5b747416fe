#include "halvex/cli/proxy_scale.h"

#include <gtest/gtest.h>

namespace halvex::cli {
namespace {

TEST(ProxyScale, AveragesBlocksWeightedByAlphaAndKeepsPartialEdgeBlocks) {
    // 3 x 1 at factor 2: one full block and a one-pixel block at the right edge.
    HostImage image;
    image.width = 3;
    image.height = 1;
    image.rgba = {200, 0, 0, 255, 0, 100, 0, 0, 7, 8, 9, 51};
    const HostImage proxy = DownsampleImage(image, 2);
    ASSERT_EQ(proxy.width, 2);
    ASSERT_EQ(proxy.height, 1);
    // The transparent pixel lends no colour; alpha averages over the block.
    EXPECT_EQ(proxy.rgba, (std::vector<uint16_t>{200, 0, 0, 128, 7, 8, 9, 51}));
}

TEST(ProxyScale, ScalesVerticesAndTangents) {
    runtime::Mask mask;
    mask.keys.push_back({0.0, {{{{10, 20}, {-2, 4}, {6, 0}}}, true}});
    const auto scaled = DownsampleMasks({mask}, 2);
    const runtime::MaskVertex& v = scaled[0].keys[0].shape.vertices[0];
    EXPECT_EQ(v.point.x, 5);
    EXPECT_EQ(v.point.y, 10);
    EXPECT_EQ(v.in_tangent.x, -1);
    EXPECT_EQ(v.in_tangent.y, 2);
    EXPECT_EQ(v.out_tangent.x, 3);
}

}  // namespace
}  // namespace halvex::cli
