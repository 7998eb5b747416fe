#include "render_worker.h"

#include <algorithm>
#include <chrono>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/frame_setup.h"
#include "halvex/cli/proxy_scale.h"
#include "halvex/cli/time_base.h"

namespace halvex::editor {
namespace {

RenderReply Reply(RenderReply::Status status, std::string message) {
    RenderReply reply;
    reply.status = status;
    reply.message = std::move(message);
    return reply;
}

// World values on 0 .. full as 8-bit display values.
template <bool kDeep>
uint8_t Display8(uint16_t value) {
    if constexpr (!kDeep) return static_cast<uint8_t>(value);
    const uint32_t v = std::min<uint32_t>(value, 32768u);
    return static_cast<uint8_t>((v * 255u + 16384u) / 32768u);
}

template <bool kDeep>
void DisplayRow(const uint16_t* from, int32_t count, uint8_t* to) {
    for (int32_t i = 0; i < count * 4; ++i) to[i] = Display8<kDeep>(from[i]);
}

int32_t FloorDivide(int32_t a, int32_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

DisplayImage DisplayBytes(const cli::HostImage& image, const cli::PlateWindows& windows,
                          int32_t factor) {
    DisplayImage shown;
    shown.width = static_cast<int32_t>((int64_t{windows.display_width} + factor - 1) / factor);
    shown.height = static_cast<int32_t>((int64_t{windows.display_height} + factor - 1) / factor);
    const int32_t left = FloorDivide(windows.x - windows.display_x, factor);
    const int32_t top = FloorDivide(windows.y - windows.display_y, factor);
    shown.rgba8.assign(
        static_cast<std::size_t>(shown.width) * static_cast<std::size_t>(shown.height) * 4, 0);
    // The rows and columns of the image that fall inside the display window.
    const int32_t x0 = std::max(0, -left);
    const int32_t x1 = std::min(image.width, shown.width - left);
    const int32_t y0 = std::max(0, -top);
    const int32_t y1 = std::min(image.height, shown.height - top);
    if (x1 <= x0) return shown;
    for (int32_t y = y0; y < y1; ++y) {
        const uint16_t* from = image.pixel(x0, y);
        uint8_t* to = shown.rgba8.data() +
                      (static_cast<std::size_t>(y + top) * static_cast<std::size_t>(shown.width) +
                       static_cast<std::size_t>(x0 + left)) *
                          4;
        if (image.depth == runtime::Depth::k16) {
            DisplayRow<true>(from, x1 - x0, to);
        } else {
            DisplayRow<false>(from, x1 - x0, to);
        }
    }
    return shown;
}

RenderWorker::RenderWorker(cli::EffectSession& session, PlateFrames& plate)
    : session_(session), plate_(plate), thread_([this] { Run(); }) {}

RenderWorker::~RenderWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (running_) session_.host().Cancel();
    }
    work_.notify_all();
    thread_.join();
}

RenderReply RenderWorker::Render(RenderRequest request) {
    auto job = std::make_shared<Job>();
    job->request = std::move(request);
    std::unique_lock lock(mutex_);
    if (stopping_) return Reply(RenderReply::Status::kSuperseded, "the editor is stopping");
    if (pending_) {
        pending_->reply.status = RenderReply::Status::kSuperseded;
        pending_->reply.message = "superseded by a newer edit";
        pending_->done = true;
    }
    pending_ = job;
    if (running_) session_.host().Cancel();
    work_.notify_all();
    finished_.notify_all();
    finished_.wait(lock, [&] { return job->done; });
    return std::move(job->reply);
}

std::optional<FullRender> RenderWorker::LastFull() const {
    std::lock_guard lock(mutex_);
    return last_full_;
}

void RenderWorker::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stopping_ || pending_ != nullptr; });
        if (stopping_) {
            if (pending_) {
                pending_->reply = Reply(RenderReply::Status::kSuperseded, "the editor is stopping");
                pending_->done = true;
                finished_.notify_all();
            }
            return;
        }
        std::shared_ptr<Job> job = std::move(pending_);
        pending_.reset();
        // A cancel meant for the render before this one must not stop this one.
        session_.host().ClearFaults();
        running_ = true;
        lock.unlock();
        RenderReply reply;
        try {
            reply = RenderNow(job->request);
        } catch (const std::exception& error) {
            reply = Reply(RenderReply::Status::kFailed, error.what());
        }
        lock.lock();
        running_ = false;
        job->reply = std::move(reply);
        job->done = true;
        finished_.notify_all();
    }
}

RenderReply RenderWorker::RenderNow(const RenderRequest& request) {
    const auto start = std::chrono::steady_clock::now();
    const PlateImage frame = plate_.Image(request.frame, request.downsample);
    const cli::HostImage& image = *frame.image;
    // The frame keyed as render keys it, so that the page shows render's bytes.
    cli::FrameRequest frame_request;
    frame_request.path_masks = &request.masks;
    frame_request.assignments = &request.assignments;
    frame_request.frame = request.frame;
    frame_request.downsample = request.downsample;
    frame_request.windows = &frame.windows;

    runtime::Host& host = session_.host();
    // The pixels converted on the render's threads, as render converts them.
    const cli::RowWork rows(host);
    runtime::OwnedWorld input = host.MakeWorld(image.width, image.height, image.depth);
    cli::CopyToWorld(image, input.world(), rows);
    runtime::OwnedWorld output = host.MakeWorld(image.width, image.height, image.depth);
    const cli::FrameKey key = cli::KeyFrame(session_, frame_request, frame.windows.width,
                                            frame.windows.height, input.world(), output.world());
    if (!key.result.ok()) {
        if (host.cancel_code() != 0)
            return Reply(RenderReply::Status::kSuperseded, "superseded by a newer edit");
        return Reply(RenderReply::Status::kFailed, "frame " + std::to_string(request.frame) + ": " +
                                                       cli::DescribeEffectFailure(key.result));
    }

    // The panel as the module's update shows it for these paths and values.
    RenderReply reply;
    runtime::EffectInstance& effect = session_.effect();
    effect.settings() = cli::SettingsForFrame(request.frame);
    if (effect.UpdateParamsUi().ok()) {
        for (const auto& [index, def] : effect.panel()) {
            if ((def.ui_flags & kParamUiFlagDisabled) != 0) reply.disabled.push_back(index);
        }
    }
    cli::HostImage rendered = cli::CopyFromWorld(output.world(), image.file_type, rows);
    reply.keyed = (key.result.out.out_flags & kOutFlagRenderSucceeded) != 0;
    if (key.not_keyed) reply.not_keyed = *key.not_keyed;
    reply.notes = key.notes;
    if (!frame.note.empty()) reply.notes.push_back(frame.note);
    reply.image = DisplayBytes(rendered, frame.windows, request.downsample);
    if (request.downsample == 1) {
        std::lock_guard lock(mutex_);
        last_full_ = FullRender{request.frame, std::move(rendered)};
    }
    reply.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return reply;
}

}  // namespace halvex::editor
