#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/frame_sequence.h"

namespace halvex::cli {
namespace {

TEST(FrameSequence, ExpandsEachPatternStyle) {
    struct Case {
        const char* pattern;
        int64_t frame;
        const char* file;
    };
    const Case cases[] = {
        {"plate.#.exr", 7, "plate.0007.exr"},      {"plate.####.exr", 7, "plate.0007.exr"},
        {"plate.@.png", 7, "plate.7.png"},         {"plate.@@@.png", 12, "plate.012.png"},
        {"plate.%04d.tif", 123, "plate.0123.tif"}, {"plate.%d.tif", 5, "plate.5.tif"},
        {"plate.#.exr", 12345, "plate.12345.exr"}, {"plate.#.exr", -3, "plate.-003.exr"},
        {"shots#1/still.png", 9, "shots#1/still.png"},  // only the file name holds frames
    };
    for (const Case& c : cases) EXPECT_EQ(FramePattern::Parse(c.pattern).FileOf(c.frame), c.file) << c.pattern;
    EXPECT_FALSE(FramePattern::Parse("still.png").is_sequence());
    EXPECT_THROW(FramePattern::Parse("a.#.#.png"), CliError);
    EXPECT_THROW(FramePattern::Parse("a.%04d.@.png"), CliError);
}

TEST(FrameSequence, ParsesRangesAndRefusesBadOnes) {
    EXPECT_EQ(ParseFrameRange("1-3").first, 1);
    EXPECT_EQ(ParseFrameRange("1-3").last, 3);
    EXPECT_EQ(ParseFrameRange("12").last, 12);
    EXPECT_EQ(ParseFrameRange("-5--2").first, -5);
    EXPECT_EQ(ParseFrameRange("-5--2").last, -2);
    for (const char* bad : {"", "a-b", "3-1", "1-", "1-2-3", "0-2000000"}) EXPECT_THROW(ParseFrameRange(bad), CliError) << bad;
}

TEST(FrameSequence, FindsTheFramesOnDiskWithThePatternsPadding) {
    const auto dir = std::filesystem::temp_directory_path() / ("halvex_frames_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const char* name : {"p.0003.png", "p.0001.png", "p.12345.png", "p.1.png", "p.0002.exr", "q.0004.png"}) {
        std::ofstream(dir / name) << "x";
    }
    const std::vector<int32_t> frames = FramesOnDisk(FramePattern::Parse((dir / "p.####.png").string()));
    EXPECT_EQ(frames, (std::vector<int32_t>{1, 3, 12345}));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace halvex::cli
