/*
 * Keys pixel arrays on a pool of effect sessions, so that calls from several threads each render
 * on a session of their own. A call checks its request, borrows a session through a Lease, fills
 * an input world, renders into an output world and copies that into the caller's array; full-size
 * input and all output are converted in bands of rows on the shared arena. The mutex guards the
 * idle list and the closed flag, while the session count is atomic. Closing ends the idle sessions
 * at once, and a borrowed one ends when it comes back.
 */
#include "keyer.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <chrono>
#include <utility>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/commands.h"
#include "halvex/cli/frame_setup.h"
#include "halvex/cli/image_limits.h"
#include "halvex/cli/proxy_scale.h"
#include "halvex/cli/thread_budget.h"

namespace halvex::python {
namespace {

// A session borrowed from the keyer for one call, given back however the call ends; a session
// whose render was stopped is dropped, since its host stays cancelled.
class Lease {
public:
    // Owns the session until the end of the scope. give_back reaches into the keyer, so the keyer
    // must outlive the lease.
    Lease(std::unique_ptr<cli::EffectSession> session,
          std::function<void(std::unique_ptr<cli::EffectSession>)> give_back)
        : session_(std::move(session)), give_back_(std::move(give_back)) {}
    // Also runs when an exception unwinds the call. After Drop the pointer is null and nothing
    // goes back.
    ~Lease() {
        if (session_) give_back_(std::move(session_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    cli::EffectSession& operator*() { return *session_; }
    cli::EffectSession* operator->() { return session_.get(); }
    // Ends the session at once; the lease must not be dereferenced afterwards, and the caller
    // corrects the session count.
    void Drop() { session_.reset(); }

private:
    std::unique_ptr<cli::EffectSession> session_;
    std::function<void(std::unique_ptr<cli::EffectSession>)> give_back_;
};

// The progress callback for one render, removed again however the render ends.
class StopOnRequest {
public:
    // The callback keeps this object's address and a reference to stop, so both must stay in place
    // until the destructor removes it.
    StopOnRequest(runtime::Host& host, const StopCheck& stop) : host_(host) {
        if (!stop) return;
        host_.SetProgressCallback([this, &stop](int32_t, int32_t) {
            // Once set, the flag stays set: a later false from stop, as the bindings' check gives
            // on other threads or within 100 ms, cannot resume the render.
            if (stop()) stopped_ = true;
            return !stopped_;
        });
    }
    ~StopOnRequest() { host_.SetProgressCallback({}); }
    StopOnRequest(const StopOnRequest&) = delete;
    StopOnRequest& operator=(const StopOnRequest&) = delete;

    bool stopped() const { return stopped_; }

private:
    runtime::Host& host_;
    std::atomic<bool> stopped_{false};
};

std::size_t SampleBytes(cli::SampleType type) {
    return type == cli::SampleType::kUint8 ? 1 : type == cli::SampleType::kUint16 ? 2 : 4;
}

// Rows top .. bottom - 1 of an array and of a world, as an array and a world of their own.
struct Band {
    cli::PixelArrayLayout layout;
    std::size_t array_offset = 0;  // bytes
    World world{};
};

// Copies only the descriptions; the band still points into the same pixels. Array rows are packed,
// so for 100 pixels of 3 uint16 channels, top = 32 gives 32 * 100 * 3 * 2 = 19200 bytes, while the
// world steps by its own row_bytes.
Band BandOf(const cli::PixelArrayLayout& layout, const World& world, int32_t top, int32_t bottom) {
    Band band;
    band.layout = layout;
    band.layout.height = bottom - top;
    band.array_offset = static_cast<std::size_t>(top) * static_cast<std::size_t>(layout.width) *
                        static_cast<std::size_t>(layout.channels) * SampleBytes(layout.type);
    band.world = world;
    band.world.height = bottom - top;
    band.world.data = static_cast<uint8_t*>(world.data) + top * world.row_bytes;
    return band;
}

// Converts in bands of rows on the arena's threads. Every pixel converts on its own, so the
// bands give the bytes of one pass.
template <class Convert>
void InBands(tbb::task_arena& arena, const cli::PixelArrayLayout& layout, const World& world,
             Convert convert) {
    // This is a grain size, not a fixed height: a range of 32 rows or fewer is not split further,
    // but bands may differ in height, so convert must go by the band's layout.
    constexpr int32_t kRowsPerBand = 32;
    // Returns only when all bands are done. convert runs on several threads at once, so whatever
    // it shares must be atomic or split by rows.
    arena.execute([&] {
        tbb::parallel_for(tbb::blocked_range<int32_t>(0, layout.height, kRowsPerBand),
                          [&](const tbb::blocked_range<int32_t>& rows) {
                              convert(BandOf(layout, world, rows.begin(), rows.end()));
                          });
    });
}

}  // namespace

Keyer::Keyer(std::string module_path, int32_t threads)
    : module_path_(std::move(module_path)),
      threads_(cli::ThreadsFor(threads, "threads")),
      arena_(threads_) {
    // The panel is taken from this first session, which then waits in the idle list for the first
    // call.
    auto first = std::make_unique<cli::EffectSession>(module_path_, threads_);
    panel_ = first->panel();
    idle_.push_back(std::move(first));
    sessions_ = 1;
}

Keyer::~Keyer() = default;

std::string Keyer::About() {
    Lease session(Acquire(), [this](auto s) { Release(std::move(s)); });
    return cli::AboutText(*session);
}

int32_t Keyer::ProxySize(int32_t size, int32_t downsample) {
    if (downsample < 1 || downsample > cli::kMaxDownsample) {
        throw cli::BadInput("downsample " + std::to_string(downsample) + ": expected 1 .. " +
                            std::to_string(cli::kMaxDownsample));
    }
    // Rounds up: 1921 at factor 2 gives 1922 / 2 = 961. The sum is made in 64 bits, since a size
    // near the int32_t limit would overflow.
    return static_cast<int32_t>((int64_t{size} + downsample - 1) / downsample);
}

bool Keyer::Key(const KeyRequest& request, void* out, const cli::PixelArrayLayout& out_layout,
                const StopCheck& stop, KeyNotes* notes, KeyTimes* times) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const cli::PixelArrayLayout& layout = request.layout;
    cli::CheckArrayLayout(layout, "image");
    const runtime::Depth depth = cli::WorldDepthFor(layout);
    cli::CheckImageLimits("image", layout.width, layout.height,
                          depth == runtime::Depth::k16 ? 2 : 1, cli::ImageLimits{});
    ProxySize(layout.width, request.downsample);  // checks the factor

    // Taken after the checks, so a refused request neither waits for nor sets up a session.
    Lease session(Acquire(), [this](auto s) { Release(std::move(s)); });
    cli::FrameRequest frame;
    frame.path_masks = request.masks;
    frame.trimap = request.trimap;
    frame.trimap_label = "trimap";
    frame.assignments = request.assignments;
    frame.frame = request.frame;
    frame.downsample = request.downsample;

    runtime::Host& host = session->host();
    bool stopped = false;
    {
        // The worlds come from the session's host; this block ends them before the session is
        // dropped or given back.
        runtime::OwnedWorld input;
        // Atomic because the bands add their counts concurrently.
        std::atomic<uint64_t> clamped{0};
        if (request.downsample > 1) {
            uint64_t outside = 0;
            const cli::HostImage proxy = cli::DownsampleImage(
                cli::HostImageFromArray(request.pixels, layout, &outside), request.downsample);
            clamped = outside;
            input = host.MakeWorld(proxy.width, proxy.height, depth);
            cli::CopyToWorld(proxy, input.world());
        } else {
            input = host.MakeWorld(layout.width, layout.height, depth);
            const auto* pixels = static_cast<const uint8_t*>(request.pixels);
            InBands(arena_, layout, input.world(), [&](Band band) {
                clamped +=
                    cli::CopyArrayToWorld(pixels + band.array_offset, band.layout, band.world);
            });
        }
        runtime::OwnedWorld output = host.MakeWorld(input.width(), input.height(), depth);
        const Clock::time_point render_start = Clock::now();
        cli::FrameKey key;
        {
            // The inner scope removes the callback before the session can serve another call; the
            // flag must be read before watch is gone.
            StopOnRequest watch(host, stop);
            key = cli::KeyFrame(*session, frame, layout.width, layout.height, input.world(),
                                output.world());
            stopped = watch.stopped();
        }
        const Clock::time_point render_end = Clock::now();
        // Tested before the result, so a requested stop is not reported as an effect failure. The
        // caller's array is then left unwritten.
        if (!stopped) {
            if (!key.result.ok()) {
                throw cli::EffectError("image: " + cli::DescribeEffectFailure(key.result));
            }
            if (notes != nullptr) {
                if (clamped > 0) {
                    notes->notes.push_back(
                        "image: " + cli::ClampedValuesText(clamped,
                                                           cli::ArrayEncoding(layout).space(),
                                                           "key_space=\"log\""));
                }
                for (std::string& note : key.notes) notes->notes.push_back(std::move(note));
                if (key.not_keyed) notes->not_keyed = *key.not_keyed;
            }
            auto* out_pixels = static_cast<uint8_t*>(out);
            const auto* pixels = static_cast<const uint8_t*>(request.pixels);
            const bool beside = request.downsample == 1;  // a proxy has no source pixel for each
            InBands(arena_, out_layout, output.world(), [&](Band band) {
                // The source's rows of the band, for the samples the key left alone.
                cli::PixelArrayLayout source_layout = layout;
                source_layout.height = band.layout.height;
                // Turns the output's byte offset into a pixel index, then into the source's bytes.
                // For a float matte 100 wide at row 32: 12800 / 1 / 4 = 3200 pixels, times 3
                // channels of 4 bytes is 38400. This needs equal widths, so it is used only at
                // factor 1.
                const std::size_t source_offset = band.array_offset / band.layout.channels /
                                                  SampleBytes(band.layout.type) * layout.channels *
                                                  SampleBytes(layout.type);
                cli::CopyWorldToArray(band.world, out_pixels + band.array_offset, band.layout,
                                      beside ? pixels + source_offset : nullptr,
                                      beside ? &source_layout : nullptr);
            });
        }
        if (times != nullptr) {
            const auto seconds = [](Clock::duration d) {
                return std::chrono::duration<double>(d).count();
            };
            times->setup_and_input = seconds(render_start - start);
            times->render = seconds(render_end - render_start);
            times->output = seconds(Clock::now() - render_end);
        }
    }
    if (stopped) {
        // Without the drop the lease would put the cancelled session back among the idle ones.
        session.Drop();
        --sessions_;
    }
    return !stopped;
}

void Keyer::Close() {
    // Declared outside the lock's scope, so the sessions are destroyed after the mutex is released
    // and other calls need not wait for it.
    std::vector<std::unique_ptr<cli::EffectSession>> ending;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ending.swap(idle_);
        sessions_ -= static_cast<int64_t>(ending.size());
    }
}

std::unique_ptr<cli::EffectSession> Keyer::Acquire() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) throw cli::BadInput("the Keyer is closed");
        if (!idle_.empty()) {
            // Takes the session given back last.
            std::unique_ptr<cli::EffectSession> session = std::move(idle_.back());
            idle_.pop_back();
            return session;
        }
    }
    // Other calls hold every session: set up one more, outside the lock.
    auto session = std::make_unique<cli::EffectSession>(module_path_, threads_);
    // Counted only once set up, so a constructor that throws leaves the count right. If Close ran
    // meanwhile, this call still gets its session and Release ends it.
    ++sessions_;
    return session;
}

void Keyer::Release(std::unique_ptr<cli::EffectSession> session) {
    std::lock_guard lock(mutex_);
    // A session that was busy during Close ends here instead of returning to the idle list.
    if (closed_) {
        session.reset();
        --sessions_;
        return;
    }
    idle_.push_back(std::move(session));
}

}  // namespace halvex::python
