/*
 * Plays short sequences through SequenceProgress and compares the exact text it writes in log,
 * terminal and silent style. StartFrame takes a position in the frame list, while FrameDone and
 * FrameSkipped take none and settle the oldest frame still open. Tests that read the closing lines
 * put the progress in an inner scope, because its destructor writes them. The stream is declared
 * outside that scope, so it outlives the progress that writes to it.
 */
#include "halvex/cli/sequence_progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace halvex::cli {
namespace {

// What the progress wrote, through a memory stream, with a clock the test moves.
class Written {
public:
    // open_memstream keeps the addresses of data_ and size_ and updates them on a flush or close,
    // so both are declared before stream_ and get their initial values first.
    Written() : stream_(open_memstream(&data_, &size_)) {}
    ~Written() {
        // The close comes before the free because it may still write to the buffer, which the
        // caller owns afterwards.
        std::fclose(stream_);
        std::free(data_);
    }
    std::FILE* stream() { return stream_; }
    std::string text() {
        // Without the flush, data_ and size_ could lag behind what was printed.
        std::fflush(stream_);
        return std::string(data_, size_);
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* stream_;
};

TEST(SequenceProgress, WritesAFarmLogLinePerFrameAndTheShareDone) {
    Written log;
    double now = 100.0;
    {
        // These are frame numbers, out of order and with a negative one; the opening status folds
        // them to 12-14,-2.
        SequenceProgress progress(ProgressStyle::kLog, {12, 13, 14, -2}, 4, log.stream(),
                                  [&] { return now; });
        progress.StartFrame(0);
        progress.Report(50, 100);  // only a terminal shows the frame's own progress
        now += 2.5;
        progress.FrameDone("out/k.0012.exr", {0.25, 2.0, 0.25});
        // A skipped frame needs no StartFrame and still counts towards the share: two of four
        // gives 50.0.
        progress.FrameSkipped("out/k.0013.exr");
        progress.StartFrame(2);
        now += 1.25;
        progress.FrameDone("my shots/k.0014.exr", {0.1, 1.0, 0.15});
        progress.StartFrame(3);
        // The clock has now moved 2.5 + 1.25 + 1.0 = 4.75 s, which the closing line rounds to 4.8.
        now += 1.0;
        progress.FrameDone("out/k.-002.exr", {0.0, 1.0, 0.004});
    }
    EXPECT_EQ(
        log.text(),
        "openjd_status: keying 4 frames (12-14,-2) on 4 threads\n"
        "frame 12 done in 2.50 s (read 0.25 s, key 2.00 s, write 0.25 s): out/k.0012.exr\n"
        "openjd_progress: 25.0\n"
        "frame 13 skipped, the output exists: out/k.0013.exr\n"
        "openjd_progress: 50.0\n"
        "frame 14 done in 1.25 s (read 0.10 s, key 1.00 s, write 0.15 s): my shots/k.0014.exr\n"
        "openjd_progress: 75.0\n"
        "frame -2 done in 1.00 s (read 0.00 s, key 1.00 s, write 0.00 s): out/k.-002.exr\n"
        "openjd_progress: 100.0\n"
        "openjd_status: 3 frames keyed, 1 skipped, in 4.8 s\n");
}

TEST(SequenceProgress, ARunCutShortSaysNothingOfItsEnd) {
    Written log;
    {
        SequenceProgress progress(ProgressStyle::kLog, {1, 2}, 1, log.stream(), [] { return 0.0; });
        progress.StartFrame(0);
        progress.FrameDone("k.0001.png", {});
        progress.StartFrame(1);
    }  // frame 2 failed
    // The opening status says "keying", so a search for "keyed" can match only the closing
    // summary.
    EXPECT_EQ(log.text().find("keyed"), std::string::npos) << log.text();
}

TEST(SequenceProgress, DrawsTheFrameAndTheRunWithTheTimeLeftOnATerminal) {
    Written terminal;
    double now = 0.0;
    SequenceProgress progress(ProgressStyle::kTerminal, {7, 8, 9, 10}, 2, terminal.stream(),
                              [&] { return now; });
    progress.StartFrame(0);
    // 30% of the 30-cell bar is 9 marks, and 0.3 of 4 frames is 7.5% of the run, cut to 7%.
    progress.Report(30, 100);
    // No frame has finished yet, so there is no estimate.
    EXPECT_NE(terminal.text().find("\rframe 1/4 (7) [#########---------------------] 30%  run 7%"),
              std::string::npos)
        << terminal.text();
    EXPECT_EQ(terminal.text().find("left"), std::string::npos);
    now = 40.0;
    progress.FrameDone("k.0007.png", {0.0, 40.0, 0.0});
    progress.StartFrame(1);
    now = 50.0;
    // The total can be on any scale. A quarter fills 7.5 cells, drawn as 7, and 1.25 of 4 frames
    // gives 31%.
    progress.Report(1, 4);
    // 40 s a frame: three frames to go, 10 s of this one spent.
    EXPECT_NE(terminal.text().find(
                  "\rframe 2/4 (8) [#######-----------------------] 25%  run 31%, 1m 50s left"),
              std::string::npos)
        << terminal.text();
    // Redraws start with a carriage return and stay on one line, so Finish has to end it with a
    // newline.
    progress.Finish();
    EXPECT_EQ(terminal.text().back(), '\n');
}

TEST(SequenceProgress, FollowsTheKeyWhileTheFrameBeforeIsStillBeingWritten) {
    Written terminal;
    double now = 0.0;
    SequenceProgress progress(ProgressStyle::kTerminal, {7, 8, 9}, 2, terminal.stream(),
                              [&] { return now; });
    progress.StartFrame(0);
    now = 10.0;
    progress.StartFrame(1);  // frame 7 is written meanwhile
    progress.Report(50, 100);
    now = 12.0;
    // Frame 8 is already on display, so finishing frame 7 must not bring back a full bar for it.
    progress.FrameDone("k.0007.png", {2.0, 8.0, 2.0});
    EXPECT_EQ(terminal.text().find("(7) [##############################] 100%"), std::string::npos)
        << terminal.text();
    now = 15.0;
    // The run stands at 1.75 of 3 frames, 58%, and the time left is 2 x 12 - 3 = 21 s.
    progress.Report(75, 100);
    // Frames come out every 12 s: two to go, 3 s since the last.
    EXPECT_NE(terminal.text().find(
                  "\rframe 2/3 (8) [######################--------] 75%  run 58%, 21s left"),
              std::string::npos)
        << terminal.text();

    Written log;
    {
        SequenceProgress farm(ProgressStyle::kLog, {7, 8}, 2, log.stream(), [] { return 0.0; });
        farm.StartFrame(0);
        // Both frames are open before either is done; the first FrameDone must still be logged as
        // frame 7.
        farm.StartFrame(1);
        farm.FrameDone("k.0007.png", {});
        farm.FrameDone("k.0008.png", {});
    }
    EXPECT_NE(log.text().find("frame 7 done in 0.00 s (read 0.00 s, key 0.00 s, write 0.00 s): "
                              "k.0007.png\nopenjd_progress: 50.0\nframe 8 done"),
              std::string::npos)
        << log.text();
}

TEST(SequenceProgress, SaysDurationsTheWayPeopleReadThem) {
    EXPECT_EQ(SequenceProgress::Duration(0.4), "0s");
    EXPECT_EQ(SequenceProgress::Duration(59.4), "59s");
    // Seconds are padded to two digits after minutes, and from an hour on they are dropped: 7620 s
    // is 2 h and 7 min.
    EXPECT_EQ(SequenceProgress::Duration(185), "3m 05s");
    EXPECT_EQ(SequenceProgress::Duration(7620), "2h 07m");
    // An overdue estimate turns negative and is shown as zero.
    EXPECT_EQ(SequenceProgress::Duration(-3), "0s");
}

TEST(SequenceProgress, IsSilentWhenAskedToBe) {
    Written nothing;
    {
        SequenceProgress progress(ProgressStyle::kSilent, {1}, 1, nothing.stream());
        progress.StartFrame(0);
        progress.Report(1, 2);
        progress.FrameDone("k.png", {});
    }
    EXPECT_EQ(nothing.text(), "");
}

}  // namespace
}  // namespace halvex::cli
