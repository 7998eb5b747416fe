#include "halvex/cli/frame_pipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvex::cli {
namespace {

enum Stage { kRead, kKey, kWrite };
const char* const kStageNames[] = {"read", "key", "write"};

// When each stage of each frame started and ended, in one order for all threads.
class StageLog {
public:
    void Start(Stage stage, std::size_t frame) { Note(stage, frame, starts_); }
    void End(Stage stage, std::size_t frame) { Note(stage, frame, ends_); }

    // Waits a while for a stage of a frame to start; false if it never did.
    bool WaitForStart(Stage stage, std::size_t frame) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            return starts_.count({stage, frame}) > 0;
        });
    }

    std::optional<int> StartOf(Stage stage, std::size_t frame) const {
        return Find(starts_, stage, frame);
    }
    std::optional<int> EndOf(Stage stage, std::size_t frame) const {
        return Find(ends_, stage, frame);
    }
    std::vector<std::size_t> FramesOf(Stage stage) const {
        std::vector<std::pair<int, std::size_t>> by_time;
        for (const auto& [key, time] : starts_) {
            if (key.first == stage) by_time.emplace_back(time, key.second);
        }
        std::sort(by_time.begin(), by_time.end());
        std::vector<std::size_t> frames;
        for (const auto& entry : by_time) frames.push_back(entry.second);
        return frames;
    }
    std::vector<std::size_t> Ended(Stage stage) const {
        std::vector<std::size_t> frames;
        for (const auto& [key, time] : ends_) {
            if (key.first == stage) frames.push_back(key.second);
        }
        return frames;
    }

private:
    using Events = std::map<std::pair<Stage, std::size_t>, int>;
    void Note(Stage stage, std::size_t frame, Events& events) {
        std::lock_guard lock(mutex_);
        events[{stage, frame}] = clock_++;
        changed_.notify_all();
    }
    static std::optional<int> Find(const Events& events, Stage stage, std::size_t frame) {
        const auto it = events.find({stage, frame});
        if (it == events.end()) return std::nullopt;
        return it->second;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    Events starts_;
    Events ends_;
    int clock_ = 0;
};

// Stages that log themselves and throw "<stage> <frame>" where they are told to fail.
FrameStages LoggedStages(StageLog& log, const std::map<Stage, std::size_t>& fails = {},
                         const std::function<void(Stage, std::size_t)>& inside = {}) {
    const auto stage = [&log, fails, inside](Stage which) {
        return [&log, fails, inside, which](std::size_t frame) {
            log.Start(which, frame);
            if (inside) inside(which, frame);
            const auto failing = fails.find(which);
            if (failing != fails.end() && failing->second == frame) {
                throw std::runtime_error(std::string(kStageNames[which]) + " " +
                                         std::to_string(frame));
            }
            log.End(which, frame);
        };
    };
    return {stage(kRead), stage(kKey), stage(kWrite)};
}

TEST(FramePipeline, ReadsTheNextFrameAndWritesTheLastWhileOneIsKeyed) {
    constexpr std::size_t kFrames = 6;
    StageLog log;
    bool overlapped = true;
    // Each key waits until its neighbours are under way in the other stages: one stage after
    // another, they never would be, and the wait would run out.
    RunFramePipeline(kFrames, LoggedStages(log, {}, [&](Stage stage, std::size_t frame) {
                         if (stage != kKey) return;
                         if (frame + 1 < kFrames) overlapped &= log.WaitForStart(kRead, frame + 1);
                         if (frame > 0) overlapped &= log.WaitForStart(kWrite, frame - 1);
                     }));
    EXPECT_TRUE(overlapped);
    const std::vector<std::size_t> in_order = {0, 1, 2, 3, 4, 5};
    for (const Stage stage : {kRead, kKey, kWrite})
        EXPECT_EQ(log.FramesOf(stage), in_order) << kStageNames[stage];
    for (std::size_t frame = 0; frame < kFrames; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_LT(*log.EndOf(kRead, frame), *log.StartOf(kKey, frame));
        EXPECT_LT(*log.EndOf(kKey, frame), *log.StartOf(kWrite, frame));
        // Three frames in flight at most: the slot of frame - 3 is free.
        if (frame >= kFramesInFlight) {
            EXPECT_LT(*log.EndOf(kWrite, frame - kFramesInFlight), *log.StartOf(kRead, frame));
        }
    }

    StageLog none;
    RunFramePipeline(0, LoggedStages(none));
    EXPECT_TRUE(none.FramesOf(kRead).empty());
}

TEST(FramePipeline, AFailureEndsTheRunAsItWouldFrameByFrame) {
    struct Case {
        const char* what;
        std::map<Stage, std::size_t> fails;
        std::string thrown;                // the earliest frame's failure
        std::vector<std::size_t> written;  // whole before it
        std::size_t last_key;              // no key starts after this frame
    };
    const Case cases[] = {
        {"a read", {{kRead, 3}}, "read 3", {0, 1, 2}, 2},
        {"the first read", {{kRead, 0}}, "read 0", {}, 0},
        {"a key", {{kKey, 3}}, "key 3", {0, 1, 2}, 3},
        // The key of the frame after the one being written may be under way.
        {"a write", {{kWrite, 2}}, "write 2", {0, 1}, 3},
        {"a write, then a key", {{kWrite, 2}, {kKey, 3}}, "write 2", {0, 1}, 3},
        {"a write, then a read", {{kWrite, 1}, {kRead, 3}}, "write 1", {0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StageLog log;
        try {
            RunFramePipeline(8, LoggedStages(log, c.fails));
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), c.thrown);
        }
        EXPECT_EQ(log.Ended(kWrite), c.written);
        for (const std::size_t frame : log.FramesOf(kKey)) EXPECT_LE(frame, c.last_key);
        // Nothing is read beyond the frame after the last keyed.
        for (const std::size_t frame : log.FramesOf(kRead)) EXPECT_LE(frame, c.last_key + 1);
    }
}

}  // namespace
}  // namespace halvex::cli
