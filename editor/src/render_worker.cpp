#include "render_worker.h"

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

}  // namespace

std::vector<uint8_t> DisplayBytes(const cli::HostImage& image) {
    std::vector<uint8_t> bytes(image.rgba.size());
    if (image.depth == runtime::Depth::k16) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const uint32_t v = std::min<uint32_t>(image.rgba[i], 32768u);
            bytes[i] = static_cast<uint8_t>((v * 255u + 16384u) / 32768u);
        }
    } else {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(image.rgba[i]);
    }
    return bytes;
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
    const std::shared_ptr<const cli::HostImage> image =
        plate_.Image(request.frame, request.downsample);
    // The frame set up as render sets it up, so that the page shows render's bytes.
    cli::FrameRequest frame_request;
    frame_request.path_masks = &request.masks;
    frame_request.assignments = &request.assignments;
    frame_request.frame = request.frame;
    frame_request.downsample = request.downsample;
    cli::FrameSetup setup =
        cli::SetUpFrame(session_.panel(), frame_request, plate_.width(), plate_.height());

    runtime::Host& host = session_.host();
    runtime::OwnedWorld input = host.MakeWorld(image->width, image->height, image->depth);
    cli::CopyToWorld(*image, input.world());
    runtime::OwnedWorld output = host.MakeWorld(image->width, image->height, image->depth);
    const runtime::CallResult result =
        cli::RenderFrame(session_, std::move(setup), input.world(), output.world(), request.frame,
                         request.downsample);
    if (!result.ok()) {
        if (host.cancel_code() != 0)
            return Reply(RenderReply::Status::kSuperseded, "superseded by a newer edit");
        return Reply(RenderReply::Status::kFailed, "frame " + std::to_string(request.frame) + ": " +
                                                       cli::DescribeEffectFailure(result));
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
    cli::HostImage rendered = cli::CopyFromWorld(output.world(), image->file_type);
    reply.keyed = (result.out.out_flags & kOutFlagRenderSucceeded) != 0;
    reply.width = rendered.width;
    reply.height = rendered.height;
    reply.rgba8 = DisplayBytes(rendered);
    if (request.downsample == 1) {
        std::lock_guard lock(mutex_);
        last_full_ = FullRender{request.frame, std::move(rendered)};
    }
    reply.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return reply;
}

}  // namespace halvex::editor
