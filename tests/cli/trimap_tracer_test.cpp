#include "halvex/cli/trimap_tracer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/trimap_levels.h"

namespace halvex::cli {
namespace {

// A binary image from rows of '#' (in) and '.' (out).
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> in;
};

Picture Draw(std::initializer_list<const char*> rows) {
    Picture p;
    for (const char* row : rows) {
        p.width = static_cast<int32_t>(std::string(row).size());
        for (const char* c = row; *c; ++c) p.in.push_back(*c == '#' ? 1 : 0);
        ++p.height;
    }
    return p;
}

// Whether the point lies inside the polygon by the even-odd rule.
bool Inside(const std::vector<runtime::Vec2>& polygon, double x, double y) {
    bool inside = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const runtime::Vec2& a = polygon[i];
        const runtime::Vec2& b = polygon[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

// The region the loops give back under the odd/even rule, at pixel centres.
std::vector<uint8_t> Rebuild(const std::vector<TracedLoop>& loops, int32_t width, int32_t height) {
    std::vector<uint8_t> region(static_cast<std::size_t>(width * height), 0);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            int count = 0;
            for (const TracedLoop& loop : loops)
                count += Inside(loop.vertices, x + 0.5, y + 0.5) ? 1 : 0;
            region[static_cast<std::size_t>(y * width + x)] = static_cast<uint8_t>(count % 2);
        }
    }
    return region;
}

TEST(TrimapTracer, ARingGivesItsOuterLoopAndItsHole) {
    const Picture ring = Draw({"....", ".###", ".#.#", ".###"});
    const std::vector<TracedLoop> loops = TraceRegionLoops(ring.in, ring.width, ring.height);
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops[0].area, 9.0);
    EXPECT_EQ(loops[0].vertices.size(), 4u) << "corners only";
    EXPECT_EQ(loops[0].top, 1);
    EXPECT_EQ(loops[0].left, 1);
    EXPECT_EQ(loops[1].area, 1.0);
    EXPECT_EQ(loops[1].top, 2);
    EXPECT_EQ(loops[1].left, 2);
    EXPECT_EQ(Rebuild(loops, ring.width, ring.height), ring.in);
}

TEST(TrimapTracer, PixelsTouchingAtACornerLieOnDifferentLoops) {
    for (const Picture& p : {Draw({"#.", ".#"}), Draw({".#", "#."}), Draw({"##.", "#.#", ".##"})}) {
        const std::vector<TracedLoop> loops = TraceRegionLoops(p.in, p.width, p.height);
        EXPECT_EQ(Rebuild(loops, p.width, p.height), p.in);
        for (const TracedLoop& loop : loops) EXPECT_EQ(loop.vertices.size() % 2, 0u);
    }
    const Picture diagonal = Draw({"#.", ".#"});
    const std::vector<TracedLoop> loops = TraceRegionLoops(diagonal.in, 2, 2);
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops[0].area, 1.0);
    EXPECT_EQ(loops[0].vertices.size(), 4u);
    EXPECT_EQ(loops[0].top, 0) << "equal areas: the topmost vertex first";
    EXPECT_EQ(loops[1].top, 1);
    // A ring closed only at corners is no ring for 4-connected regions: four loops, no hole.
    const Picture open_ring = Draw({".#.", "#.#", ".#."});
    EXPECT_EQ(TraceRegionLoops(open_ring.in, 3, 3).size(), 4u);
}

TEST(TrimapTracer, RandomRegionsAreReproducedExactly) {
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        Picture p;
        p.width = 13;
        p.height = 9;
        for (int i = 0; i < p.width * p.height; ++i) p.in.push_back(random() % 2 ? 1 : 0);
        EXPECT_EQ(Rebuild(TraceRegionLoops(p.in, p.width, p.height), p.width, p.height), p.in)
            << round;
    }
}

TEST(TrimapTracer, KeepsTheTenLargestLoopsOfEachClassInsideFirst) {
    // Twelve foreground blobs of growing size in a row, each in an unknown band; the band's
    // non-background region has one outer loop.
    const int32_t width = 12 * 14;
    const int32_t height = 14;
    std::vector<uint8_t> classes(static_cast<std::size_t>(width * height), 0);
    for (int32_t y = 1; y < height - 1; ++y) {
        for (int32_t x = 1; x < width - 1; ++x)
            classes[static_cast<std::size_t>(y * width + x)] = 1;
    }
    for (int blob = 0; blob < 12; ++blob) {
        const int side = 1 + blob % 6;  // two blobs of each size: ties broken by position
        for (int y = 2; y < 2 + side; ++y) {
            for (int x = 0; x < side; ++x)
                classes[static_cast<std::size_t>(y * width + blob * 14 + 3 + x)] = 2;
        }
    }
    const TrimapMasks masks = TraceTrimap(classes, width, height);
    ASSERT_EQ(masks.inside.size(), 10u);
    ASSERT_EQ(masks.outside.size(), 1u);
    EXPECT_EQ(masks.inside[0].name, "trimap inside 1");
    // Largest first: the two 6 x 6 blobs, the left one (blob 5 at x = 73) before blob 11.
    EXPECT_EQ(masks.inside[0].keys[0].shape.vertices.size(), 4u);
    double left_of_first = 1e9;
    double left_of_second = 1e9;
    for (const auto& v : masks.inside[0].keys[0].shape.vertices)
        left_of_first = std::min(left_of_first, v.point.x);
    for (const auto& v : masks.inside[1].keys[0].shape.vertices)
        left_of_second = std::min(left_of_second, v.point.x);
    EXPECT_EQ(left_of_first, 5 * 14 + 3);
    EXPECT_EQ(left_of_second, 11 * 14 + 3);
    // The two 1 x 1 blobs are the ones left out.
    for (const auto& mask : masks.inside) {
        double min_x = 1e9, max_x = -1e9;
        for (const auto& v : mask.keys[0].shape.vertices) {
            min_x = std::min(min_x, v.point.x);
            max_x = std::max(max_x, v.point.x);
        }
        EXPECT_GT(max_x - min_x, 1.0);
    }
    // ... and said so.
    EXPECT_EQ(masks.inside_loops, 12u);
    EXPECT_EQ(
        TrimapNotes(masks, "t.png", 0, 255),
        std::vector<std::string>{
            "t.png: the foreground has 12 boundary loops; the 10 largest are kept, 2 dropped"});
}

TEST(TrimapTracer, SaysWhatTheMasksCannotSay) {
    // Background (.) enclosed by foreground (#) comes out uncertain: two pixels here, one
    // behind unknown (o) too; the background that reaches the border through a corner does not.
    const char* rows[] = {
        "..........", ".####.###.", ".#..#.#o#.", ".####.#.#.",
        "......###.", ".##.......", ".#.#......", "..##......",
    };
    std::vector<uint8_t> classes;
    for (const char* row : rows) {
        for (const char* c = row; *c; ++c) classes.push_back(*c == '#' ? 2 : *c == 'o' ? 1 : 0);
    }
    const TrimapMasks masks = TraceTrimap(classes, 10, 8);
    EXPECT_EQ(masks.enclosed_background_pixels, 3u);
    EXPECT_EQ(TrimapNotes(masks, "t.png", 0, 255),
              std::vector<std::string>{
                  "t.png: 3 background pixels lie inside the foreground; they come out "
                  "uncertain, not background"});

    // A trimap of only unknown pixels has neither.
    const TrimapMasks unknown = TraceTrimap(std::vector<uint8_t>(12, 1), 4, 3);
    EXPECT_EQ(
        TrimapNotes(unknown, "t.png", 5, 250),
        (std::vector<std::string>{
            "t.png: no pixel is background (5 or below), so nothing is certain background (see "
            "--trimap-levels)",
            "t.png: no pixel is foreground (250 or above), so nothing is certain foreground (see "
            "--trimap-levels)"}));
}

TEST(TrimapLevels, SplitTheValuesAsTheFileWasMeant) {
    // Values as 8-bit, 16-bit and float files give them, on 0 .. 1.
    struct Case {
        float value;
        uint8_t by_default;  // 0,255
        uint8_t resampled;   // 5,250
    };
    const Case cases[] = {
        {0.0f, 0, 0},
        {5 / 255.0f, 1, 0},
        {6 / 255.0f, 1, 1},
        {100 / 255.0f, 1, 1},
        {249 / 255.0f, 1, 1},
        {250 / 255.0f, 1, 2},
        {64250 / 65535.0f, 1, 2},
        {64249 / 65535.0f, 1, 1},
        {65534 / 65535.0f, 1, 2},
        {1.0f, 2, 2},
        {1.5f, 2, 2},
        {-0.5f, 0, 0},
    };
    const TrimapLevels resampled = ParseTrimapLevels("5, 250");
    for (const Case& c : cases) {
        EXPECT_EQ(TrimapClass(c.value, {}), c.by_default) << c.value * 255;
        EXPECT_EQ(TrimapClass(c.value, resampled), c.resampled) << c.value * 255;
    }
    for (const char* bad : {"5", "5,", "a,250", "250,5", "5,5", "-1,250", "5,256", "5%,250"}) {
        EXPECT_THROW(ParseTrimapLevels(bad), CliError) << bad;
    }

    // A colour trimap is taken where its channels agree, and refused where they do not.
    const std::vector<std::vector<float>> grey_as_rgb = {
        {0, 0.5f, 1}, {0, 0.5f, 1}, {0, 0.502f, 1}};
    EXPECT_EQ(ClassifyTrimap("t.png", 3, 1, grey_as_rgb, {}).classes,
              (std::vector<uint8_t>{0, 1, 2}));
    const std::vector<std::vector<float>> red_green_blue = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    try {
        ClassifyTrimap("t.png", 3, 1, red_green_blue, {});
        ADD_FAILURE();
    } catch (const CliError& error) {
        EXPECT_EQ(error.code(), ExitCode::kBadInput);
        EXPECT_EQ(std::string(error.what())
                      .rfind("t.png: a colour trimap whose channels disagree: pixel (0, 0) is "
                             "255, 0, 0, foreground in the first channel and background in "
                             "channel 2",
                             0),
                  0u)
            << error.what();
    }
}

}  // namespace
}  // namespace halvex::cli
