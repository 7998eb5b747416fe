// The effect kept loaded for a script: sessions of the command line's library, one per render
// running at the same time, kept with their memory between calls. Plain C++: the bindings hand
// it arrays as pointers and layouts and release the interpreter's lock around Key.
#pragma once

#include <tbb/task_arena.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "halvex/cli/effect_session.h"
#include "halvex/cli/image_files.h"
#include "halvex/cli/param_assignment.h"
#include "halvex/cli/param_panel.h"
#include "halvex/cli/pixel_arrays.h"
#include "halvex/runtime/mask.h"

namespace halvex::python {

struct KeyRequest {
    const void* pixels = nullptr;
    cli::PixelArrayLayout layout;
    const std::vector<runtime::Mask>* masks = nullptr;  // none when null
    const cli::TrimapImage* trimap = nullptr;           // none when null
    const std::vector<cli::ParamAssignment>* assignments = nullptr;
    int32_t frame = 0;
    int32_t downsample = 1;
};

// Where one call's time went, in seconds, for the benchmarks.
struct KeyTimes {
    double setup_and_input = 0.0;  // masks, values, the input world and its pixels
    double render = 0.0;           // the effect's render alone
    double output = 0.0;           // the output world into the caller's array
};

// What a call tells its caller besides the pixels: what render says as notes and warnings.
struct KeyNotes {
    std::vector<std::string> notes;  // values clamped for the key, a trimap's left-out loops
    std::string not_keyed;           // why the image came back unkeyed; empty when it was keyed
};

// Asked between rows on the render's threads; true stops the render.
using StopCheck = std::function<bool()>;

class Keyer {
public:
    // Loads the module and sets it up once, so that a bad module fails here. threads as the
    // command line's --threads (0: as many as the process may run on). Throws CliError.
    Keyer(std::string module_path, int32_t threads);
    ~Keyer();

    const cli::ParamPanel& panel() const { return panel_; }
    // Each render's threads, as the command line resolves --threads.
    int32_t threads() const { return threads_; }
    std::string About();

    // The proxy's size for a downsample factor: ceil(size / factor). Throws CliError (bad
    // input) for a factor outside 1 .. kMaxDownsample.
    static int32_t ProxySize(int32_t size, int32_t downsample);

    // Keys the request into `out`, an array of the proxy's size in the request's sample type
    // and key space: 4 channels for the image, 1 for its alpha. Several threads may call at
    // once; each call renders on a session of its own. Throws CliError with the command line's
    // messages; when stop answered true the render ends early and Key returns false. notes and
    // times, when given, are told what render would say and where the time went.
    bool Key(const KeyRequest& request, void* out, const cli::PixelArrayLayout& out_layout,
             const StopCheck& stop, KeyNotes* notes = nullptr, KeyTimes* times = nullptr);

    // Sessions made so far and still kept, idle or busy: the most calls that ran at once.
    int64_t sessions() const { return sessions_.load(); }

    // Ends every idle session now and the busy ones when their calls end; later calls throw.
    void Close();

private:
    std::unique_ptr<cli::EffectSession> Acquire();
    void Release(std::unique_ptr<cli::EffectSession> session);

    std::string module_path_;
    int32_t threads_;
    // Where the pixel conversions run, on as many threads as the renders.
    tbb::task_arena arena_;
    cli::ParamPanel panel_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<cli::EffectSession>> idle_;
    bool closed_ = false;
    std::atomic<int64_t> sessions_{0};
};

}  // namespace halvex::python
