// Renders for the page, one at a time, on one effect instance: the newest request wins. A
// request that arrives while another renders cancels it through the host's abort check, and a
// request still waiting when a newer one comes is answered as superseded at once, so that the
// page never waits for a frame it no longer shows.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "halvex/cli/effect_session.h"
#include "halvex/cli/host_image.h"
#include "halvex/cli/param_assignment.h"
#include "halvex/runtime/mask.h"
#include "plate_frames.h"

namespace halvex::editor {

struct RenderRequest {
    int32_t frame = 0;
    int32_t downsample = 1;
    std::vector<runtime::Mask> masks;               // at full resolution
    std::vector<cli::ParamAssignment> assignments;  // after the defaults, in order
};

// 8-bit straight RGBA of a frame's display window (or its proxy), for the page.
struct DisplayImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba8;  // row after row
};

struct RenderReply {
    enum class Status { kDone, kSuperseded, kFailed };
    Status status = Status::kDone;
    std::string message;
    DisplayImage image;
    double milliseconds = 0.0;
    bool keyed = false;              // the effect set its success flag
    std::string not_keyed;           // why the frame came back unkeyed; empty when it was keyed
    std::vector<std::string> notes;  // what the user is told besides: values clamped for the key
    std::vector<int32_t> disabled;   // the controls the panel update disabled
};

// The last full-resolution render, as the command line writes it.
struct FullRender {
    int32_t frame = 0;
    cli::HostImage image;
};

class RenderWorker {
public:
    RenderWorker(cli::EffectSession& session, PlateFrames& plate);
    ~RenderWorker();

    // Blocks until this request is rendered, fails or is superseded.
    RenderReply Render(RenderRequest request);

    std::optional<FullRender> LastFull() const;

private:
    struct Job {
        RenderRequest request;
        RenderReply reply;
        bool done = false;
    };

    void Run();
    RenderReply RenderNow(const RenderRequest& request);

    cli::EffectSession& session_;
    PlateFrames& plate_;
    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable finished_;
    std::shared_ptr<Job> pending_;
    bool running_ = false;
    bool stopping_ = false;
    std::optional<FullRender> last_full_;
    std::thread thread_;
};

// A frame's data window (straight RGBA of the world's scale, at 1/factor) placed in its display
// window as 8-bit RGBA, transparent where the data window holds no pixels: paths are drawn in
// the display window's coordinates, as render reads them. A proxy's offset is rounded down to
// whole proxy pixels.
DisplayImage DisplayBytes(const cli::HostImage& image, const cli::PlateWindows& windows,
                          int32_t factor);

}  // namespace halvex::editor
