#include "halvex/cli/frame_pipeline.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace halvex::cli {
namespace {

// Frames handed from one stage to the next. The giver waits until the taker has the frame,
// so that a stage is never more than one frame ahead of the next.
class Handoff {
public:
    struct Frame {
        std::size_t index = 0;
        std::exception_ptr failure;  // the giver's stage failed on this frame
    };

    // False when the taker has stopped: the frame was not taken.
    bool Give(Frame frame) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !waiting_ || !taking_; });
        if (!taking_) return false;
        waiting_ = std::move(frame);
        changed_.notify_all();
        changed_.wait(lock, [&] { return !waiting_ || !taking_; });
        // A taker that stopped with the frame waiting did not take it.
        if (waiting_) {
            waiting_.reset();
            return false;
        }
        return true;
    }

    // The next frame; none once the giver has stopped, or the taker has.
    std::optional<Frame> Take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ || !giving_ || !taking_; });
        if (!waiting_ || !taking_) return std::nullopt;
        std::optional<Frame> frame = std::move(waiting_);
        waiting_.reset();
        changed_.notify_all();
        return frame;
    }

    void StopGiving() {
        std::lock_guard lock(mutex_);
        giving_ = false;
        changed_.notify_all();
    }

    void StopTaking() {
        std::lock_guard lock(mutex_);
        taking_ = false;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Frame> waiting_;
    bool giving_ = true;
    bool taking_ = true;
};

// Stops its handoff's taking side however the taker leaves.
struct TakerGone {
    Handoff& handoff;
    ~TakerGone() { handoff.StopTaking(); }
};

}  // namespace

void RunFramePipeline(std::size_t count, const FrameStages& stages) {
    Handoff to_key;
    Handoff to_write;

    std::thread reader([&] {
        for (std::size_t i = 0; i < count; ++i) {
            Handoff::Frame frame{i, nullptr};
            try {
                stages.read(i);
            } catch (...) {
                frame.failure = std::current_exception();
            }
            const bool failed = frame.failure != nullptr;
            if (!to_key.Give(std::move(frame)) || failed) break;
        }
        to_key.StopGiving();
    });

    std::exception_ptr write_failure;
    std::thread writer;
    try {
        writer = std::thread([&] {
            const TakerGone gone{to_write};
            while (std::optional<Handoff::Frame> frame = to_write.Take()) {
                try {
                    stages.write(frame->index);
                } catch (...) {
                    write_failure = std::current_exception();
                    return;
                }
            }
        });
    } catch (...) {
        to_key.StopTaking();
        reader.join();
        throw;
    }

    std::exception_ptr key_failure;
    {
        const TakerGone gone{to_key};
        while (std::optional<Handoff::Frame> frame = to_key.Take()) {
            if (frame->failure) {
                key_failure = frame->failure;
                break;
            }
            try {
                stages.key(frame->index);
            } catch (...) {
                key_failure = std::current_exception();
                break;
            }
            // A writer that stopped failed on an earlier frame, whose failure comes first.
            if (!to_write.Give({frame->index, nullptr})) break;
        }
    }
    to_write.StopGiving();
    reader.join();
    writer.join();
    if (write_failure) std::rethrow_exception(write_failure);
    if (key_failure) std::rethrow_exception(key_failure);
}

}  // namespace halvex::cli
