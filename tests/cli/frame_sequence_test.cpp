/*
 * Checks both directions between frame numbers and text: a pattern expands into file names, a list
 * parses into frames, and frames are written back as the shortest list. The text cases sit in
 * tables whose loops print the input or message that failed. Parsing keeps the order given and
 * refuses bad input with a CliError, and every text the writer gives is parsed again, so the two
 * must agree. The last test searches a real folder, named after the process so that parallel runs
 * stay apart.
 */
#include "halvex/cli/frame_sequence.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "halvex/cli/cli_error.h"

namespace halvex::cli {
namespace {

TEST(FrameSequence, ExpandsEachPatternStyle) {
    struct Case {
        const char* pattern;
        int64_t frame;
        const char* file;
    };
    // A lone # stands for four digits, while each @ stands for one. The width is a minimum, so
    // 12345 keeps its five digits, and a minus sign counts towards it: -3 becomes -003.
    const Case cases[] = {
        {"plate.#.exr", 7, "plate.0007.exr"},
        {"plate.####.exr", 7, "plate.0007.exr"},
        {"plate.@.png", 7, "plate.7.png"},
        {"plate.@@@.png", 12, "plate.012.png"},
        {"plate.%04d.tif", 123, "plate.0123.tif"},
        {"plate.%d.tif", 5, "plate.5.tif"},
        {"plate.#.exr", 12345, "plate.12345.exr"},
        {"plate.#.exr", -3, "plate.-003.exr"},
        {"shots#1/still.png", 9, "shots#1/still.png"},  // only the file name holds frames
    };
    for (const Case& c : cases)
        EXPECT_EQ(FramePattern::Parse(c.pattern).FileOf(c.frame), c.file) << c.pattern;
    EXPECT_FALSE(FramePattern::Parse("still.png").is_sequence());
    EXPECT_THROW(FramePattern::Parse("a.#.#.png"), CliError);
    EXPECT_THROW(FramePattern::Parse("a.%04d.@.png"), CliError);
}

using Frames = std::vector<int32_t>;

TEST(FrameList, ReadsRangesStepsListsAndNegativeFrames) {
    struct Case {
        const char* text;
        Frames frames;
    };
    // A minus is a sign where a number starts and a separator after one, so -5--2 runs from -5 to
    // -2.
    const Case cases[] = {
        {"12", {12}},
        {"1-4", {1, 2, 3, 4}},
        {"1-10:4", {1, 5, 9}},                   // the step need not land on the last frame
        {"10-15:2,1-3", {10, 12, 14, 1, 2, 3}},  // in the order given
        {"-5--2", {-5, -4, -3, -2}},
        {"-2-1", {-2, -1, 0, 1}},
        {"-10--4:3", {-10, -7, -4}},
        {" 1-2 , 7 ", {1, 2, 7}},
        {"1-10:2,2-10:2", {1, 3, 5, 7, 9, 2, 4, 6, 8, 10}},  // interleaved, not overlapping
    };
    for (const Case& c : cases) EXPECT_EQ(ParseFrameList(c.text), c.frames) << c.text;
}

TEST(FrameList, RefusesBadListsNamingThePartAtFault) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The million is counted over the whole list: 0-600000 and 700000-1300000 hold 600001 frames
    // each, 1200002 together. Repeats are judged by the frames themselves, so 1-9:2 clashes with
    // 5, which it steps on.
    const Case cases[] = {
        {"", "an empty range"},
        {"1-5,,7", "an empty range"},
        {"a-b", "\"a-b\" is not FIRST, FIRST-LAST or FIRST-LAST:STEP"},
        {"1-", "\"1-\" is not"},
        {"1-2-3", "\"1-2-3\" is not"},
        {"3-1", "\"3-1\" runs backwards"},
        {"1-10:0", "\"1-10:0\" needs a step of 1 or more"},
        {"1-10:-2", "needs a step"},
        {"5:2", "\"5:2\" has a step but no last frame"},
        {"0-2000000", "more than a million frames"},
        {"0-600000,700000-1300000", "more than a million frames"},
        {"20000000", "from -10000000 to 10000000"},
        {"1-10,5-20", "frame 5 is in both \"1-10\" and \"5-20\" (the ranges overlap)"},
        {"1-9:2,5", "frame 5 is in both \"1-9:2\" and \"5\""},
        {"3,3", "frame 3 is named twice"},
    };
    for (const Case& c : cases) {
        try {
            ParseFrameList(c.text);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const CliError& error) {
            EXPECT_EQ(error.code(), ExitCode::kBadInput);
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(FrameList, WritesTheShortestTextThatReadsBack) {
    struct Case {
        Frames frames;
        const char* text;
    };
    // A step is used where it shortens the text: 12-14:2 would be longer than 12,14. Falling
    // frames have no range form, so they are listed singly.
    const Case cases[] = {
        {{7}, "7"},
        {{1, 2, 3, 4}, "1-4"},
        {{1, 2}, "1-2"},
        {{12, 14}, "12,14"},
        {{1, 5, 9}, "1-9:4"},
        {{1, 2, 3, 7, 9, 11}, "1-3,7-11:2"},
        {{10, 12, 14, 1, 2, 3}, "10-14:2,1-3"},
        {{-5, -4, -3}, "-5--3"},
        {{5, 4, 3}, "5,4,3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FrameListText(c.frames), c.text);
        EXPECT_EQ(ParseFrameList(c.text), c.frames) << c.text;
    }
}

TEST(FrameSequence, FindsTheFramesOnDiskWithThePatternsPadding) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("halvex_frames_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const char* name :
         {"p.0003.png", "p.0001.png", "p.12345.png", "p.1.png", "p.0002.exr", "q.0004.png"}) {
        std::ofstream(dir / name) << "x";
    }
    const std::vector<int32_t> frames =
        FramesOnDisk(FramePattern::Parse((dir / "p.####.png").string()));
    // The frames come back rising although 3 was created before 1. p.1.png lacks the four digits
    // that #### asks for, while p.12345.png may exceed them.
    EXPECT_EQ(frames, (std::vector<int32_t>{1, 3, 12345}));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace halvex::cli
