#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/commands.h"
#include "halvex/cli/effect_session.h"
#include "halvex/cli/frame_pipeline.h"
#include "halvex/cli/frame_sequence.h"
#include "halvex/cli/frame_setup.h"
#include "halvex/cli/image_files.h"
#include "halvex/cli/key_report.h"
#include "halvex/cli/param_assignment.h"
#include "halvex/cli/path_file_params.h"
#include "halvex/cli/path_files.h"
#include "halvex/cli/plate_coordinates.h"
#include "halvex/cli/proxy_scale.h"
#include "halvex/cli/render_checks.h"
#include "halvex/cli/row_work.h"
#include "halvex/cli/run_times.h"
#include "halvex/cli/sequence_progress.h"
#include "halvex/cli/spare_buffers.h"
#include "halvex/cli/thread_budget.h"
#include "halvex/cli/trimap_levels.h"

namespace halvex::cli {
namespace {

using runtime::Mask;

std::vector<int32_t> FramesToRender(const RenderOptions& options, const FramePattern& input) {
    if (!options.frames.empty()) {
        std::vector<int32_t> frames = ParseFrameList(options.frames);
        if (!input.is_sequence() && frames.size() > 1) {
            throw BadInput(options.input +
                           ": no frame number in the name, so --frames can only name one frame");
        }
        return frames;
    }
    if (!input.is_sequence()) return {0};
    std::vector<int32_t> frames = FramesOnDisk(input);
    if (frames.empty())
        throw ImageError(options.input + ": no files match the frame pattern (or give --frames)");
    return frames;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// How the image files of a render are read and written, from its options.
struct FileOptions {
    ReadOptions read;
    WriteOptions image;
    WriteOptions matte;
};

FileOptions FileOptionsOf(const RenderOptions& options) {
    FileOptions files;
    files.read.part = options.part;
    files.read.key_space = ParseKeySpace(options.key_space);
    files.image.what = options.matte ? WriteWhat::kMatteOnly : WriteWhat::kImage;
    files.image.compression = options.compression;
    files.image.data_type = options.data_type;
    files.image.proxy_factor = options.downsample;
    if (options.matte_channel != "Y" && options.matte_channel != "A") {
        throw BadInput("--matte-channel " + options.matte_channel + ": expected Y or A");
    }
    files.image.matte_channel = options.matte_channel;
    files.matte = files.image;
    files.matte.what = WriteWhat::kMatteOnly;
    return files;
}

// Values the key saw clamped, over the whole run.
struct ClampedValues {
    uint64_t values = 0;
    int32_t frames = 0;
    std::string first_file;
    KeySpace space = KeySpace::kStored;
};

std::string DescribeClamped(const ClampedValues& clamped, std::size_t frame_count) {
    std::string where = clamped.first_file;
    if (frame_count > 1 && clamped.frames > 1) {
        where += " and " + std::to_string(clamped.frames - 1) + " more of " +
                 std::to_string(frame_count) + " frames";
    }
    return where + ": " + ClampedValuesText(clamped.values, clamped.space, "--key-space log");
}

// What a render needs that no module has to say.
struct RenderPlan {
    FramePattern input;
    FramePattern output;
    FramePattern matte_output;
    std::vector<int32_t> frames;
    std::optional<PathFile> path_file;
    int32_t threads = 1;
};

// One frame on its way through the stages: what its read gave the key, and what the key gave
// the write.
struct FrameInFlight {
    int32_t frame = 0;
    std::string input_file;
    std::string output_file;
    std::string matte_file;
    bool skipped = false;  // --skip-existing found its output
    Plate plate;
    TrimapImage trimap;
    std::string trimap_file;
    HostImage keyed;
    FrameTimes times;
};

// Reads, keys and writes the frames of a run, each stage on its own thread (frame_pipeline.h).
// Every pixel conversion runs on the session's threads, and the frames' big buffers pass from
// one frame to the next.
class FrameRenderer {
public:
    FrameRenderer(const RenderOptions& options, EffectSession& session,
                  std::optional<PathFile> path_file, std::vector<ParamAssignment> assignments,
                  SequenceProgress& progress)
        : options_(options),
          session_(session),
          path_file_(std::move(path_file)),
          progress_(progress),
          assignments_(std::move(assignments)),
          trimap_pattern_(FramePattern::Parse(options.trimap_file)),
          trimap_levels_(options.trimap_levels.empty() ? TrimapLevels{}
                                                       : ParseTrimapLevels(options.trimap_levels)),
          files_(FileOptionsOf(options)),
          rows_(session.host()) {
        files_.read.rows = rows_;
        files_.read.buffers = &buffers_;
        files_.image.rows = files_.matte.rows = rows_;
        files_.image.buffers = files_.matte.buffers = &buffers_;
    }

    const ClampedValues& clamped() const { return clamped_; }
    // The frames keyed and their times, summed; once Run has returned.
    int32_t keyed() const { return keyed_; }
    const FrameTimes& summed() const { return summed_; }

    void Run(const RenderPlan& plan);

private:
    void Read(const RenderPlan& plan, std::size_t index, FrameInFlight& work) const {
        const auto started = std::chrono::steady_clock::now();
        work = FrameInFlight();
        work.frame = plan.frames[index];
        work.input_file = plan.input.FileOf(work.frame);
        work.output_file = plan.output.FileOf(work.frame);
        if (!options_.matte_output.empty()) work.matte_file = plan.matte_output.FileOf(work.frame);
        std::error_code ignored;
        if (options_.skip_existing && std::filesystem::exists(work.output_file, ignored)) {
            work.skipped = true;
            return;
        }
        work.plate = ReadPlate(work.input_file, options_.limits, files_.read);
        if (!options_.trimap_file.empty()) {
            work.trimap_file = trimap_pattern_.FileOf(work.frame);
            work.trimap = ReadTrimapFile(work.trimap_file, options_.limits, trimap_levels_);
        }
        work.times.read = SecondsSince(started);
    }

    void Key(std::size_t index, FrameInFlight& work) {
        if (work.skipped) return;
        progress_.StartFrame(index);
        const auto started = std::chrono::steady_clock::now();
        Plate& plate = work.plate;
        if (plate.clamped_values > 0) {
            if (clamped_.frames++ == 0) clamped_.first_file = work.input_file;
            clamped_.values += plate.clamped_values;
            clamped_.space = plate.key_space;
        }
        HostImage image = std::move(plate.image);
        FrameRequest request;
        // Paths are drawn on the display window; the effect keys the data window.
        request.windows = &plate.windows;
        if (path_file_) {
            request.path_masks =
                &path_file_->MasksOn({plate.windows.display_width, plate.windows.display_height});
            SayNewNotes();
        }
        request.assignments = &assignments_;
        request.frame = work.frame;
        request.downsample = options_.downsample;
        if (!options_.trimap_file.empty()) {
            request.trimap_label = work.trimap_file;
            request.trimap = &work.trimap;
            request.trimap_levels = trimap_levels_;
        }
        const int32_t width = image.width;
        const int32_t height = image.height;
        if (options_.downsample > 1) {
            HostImage proxy = DownsampleImage(image, options_.downsample);
            buffers_.GiveBack(std::move(image.rgba));
            image = std::move(proxy);
        }

        runtime::Host& host = session_.host();
        runtime::OwnedWorld input = host.MakeWorld(image.width, image.height, image.depth);
        CopyToWorld(image, input.world(), rows_);
        runtime::OwnedWorld output = host.MakeWorld(image.width, image.height, image.depth);
        const SampleType file_type = image.file_type;
        buffers_.GiveBack(std::move(image.rgba));  // the world holds the pixels now

        const FrameKey key =
            KeyFrame(session_, request, width, height, input.world(), output.world());
        work.trimap = TrimapImage();
        for (const std::string& note : key.notes) progress_.Say("halvex-key: warning: " + note);
        if (!key.result.ok())
            throw EffectError(work.input_file + ": " + DescribeEffectFailure(key.result));
        if (key.not_keyed) {
            if (options_.strict) {
                throw EffectError(work.input_file +
                                  ": nothing was keyed (--strict): " + *key.not_keyed);
            }
            progress_.Say("halvex-key: warning: " + work.input_file +
                          ": nothing was keyed, the output is the input: " + *key.not_keyed);
        }
        input = runtime::OwnedWorld();
        work.keyed = CopyFromWorld(output.world(), file_type, rows_, &buffers_);
        work.times.key = SecondsSince(started);
    }

    void Write(FrameInFlight& work) {
        if (work.skipped) {
            progress_.FrameSkipped(work.output_file);
            return;
        }
        const auto started = std::chrono::steady_clock::now();
        {
            // Both files are written in full before either is put in place.
            std::vector<StagedImage> staged;
            staged.push_back(StagePlate(work.output_file, work.plate, work.keyed, files_.image));
            if (!work.matte_file.empty()) {
                staged.push_back(StagePlate(work.matte_file, work.plate, work.keyed, files_.matte));
            }
            for (StagedImage& file : staged) file.Commit();
            for (const StagedImage& file : staged) {
                for (const std::string& text : file.notes) {
                    // Said for the first frame it holds for, not again for every other.
                    const std::string& target = file.file->target();
                    const bool named = text.compare(0, target.size() + 2, target + ": ") == 0;
                    const std::string what = named ? text.substr(target.size() + 2) : text;
                    if (noted_.insert(what).second) progress_.Say("halvex-key: note: " + text);
                }
            }
        }
        buffers_.GiveBack(std::move(work.keyed.rgba));
        work.plate = Plate();  // its file's samples go back to the buffers
        work.times.write = SecondsSince(started);
        progress_.FrameDone(work.output_file, work.times);
        ++keyed_;
        summed_.read += work.times.read;
        summed_.key += work.times.key;
        summed_.write += work.times.write;
    }

    // What the path file's reader decided for a plate size not seen before, once.
    void SayNewNotes() {
        const std::vector<std::string>& notes = path_file_->notes();
        for (; notes_said_ < notes.size(); ++notes_said_)
            progress_.Say("halvex-key: note: " + notes[notes_said_]);
    }

    const RenderOptions& options_;
    EffectSession& session_;
    std::optional<PathFile> path_file_;
    std::size_t notes_said_ = 0;
    SequenceProgress& progress_;
    std::vector<ParamAssignment> assignments_;
    FramePattern trimap_pattern_;
    TrimapLevels trimap_levels_;
    FileOptions files_;
    RowWork rows_;
    SpareBuffers buffers_;
    std::set<std::string> noted_;  // by the write stage alone, as are the two below
    int32_t keyed_ = 0;
    FrameTimes summed_;
    ClampedValues clamped_;  // by the key stage alone
};

// Everything that can be checked without pixels is checked before the first frame.
RenderPlan PlanRender(const RenderOptions& options) {
    if (options.input.empty()) throw BadInput("render: no INPUT image");
    if (options.output.empty()) throw BadInput("render: no output (-o OUTPUT)");
    if (options.downsample < 1 || options.downsample > kMaxDownsample) {
        throw BadInput("--downsample " + std::to_string(options.downsample) + ": expected 1 .. " +
                       std::to_string(kMaxDownsample));
    }
    RenderPlan plan;
    plan.threads = ThreadsFor(options.threads);
    plan.input = FramePattern::Parse(options.input);
    plan.output = FramePattern::Parse(options.output);
    plan.frames = FramesToRender(options, plan.input);
    if (plan.frames.size() > 1 && !plan.output.is_sequence()) {
        throw BadInput(
            options.output +
            ": several frames need a frame number in the output name (e.g. out.####.png)");
    }
    plan.matte_output = FramePattern::Parse(options.matte_output);
    // Frames left as they are need no input.
    std::vector<int32_t> rendered;
    for (const int32_t frame : plan.frames) {
        std::error_code ignored;
        if (!options.skip_existing ||
            !std::filesystem::exists(plan.output.FileOf(frame), ignored)) {
            rendered.push_back(frame);
        }
    }
    const FileOptions files = FileOptionsOf(options);
    CheckRenderFiles({plan.input, FramePattern::Parse(options.trimap_file), options.paths_file,
                      plan.output, files.image, plan.matte_output, files.matte},
                     rendered);
    if (!options.paths_file.empty()) plan.path_file = PathFile::Read(options.paths_file);
    if (!options.trimap_levels.empty()) ParseTrimapLevels(options.trimap_levels);
    return plan;
}

void FrameRenderer::Run(const RenderPlan& plan) {
    FrameInFlight slots[kFramesInFlight];
    const auto slot = [&](std::size_t index) -> FrameInFlight& {
        return slots[index % kFramesInFlight];
    };
    FrameStages stages;
    stages.read = [&](std::size_t index) { Read(plan, index, slot(index)); };
    stages.key = [&](std::size_t index) { Key(index, slot(index)); };
    stages.write = [&](std::size_t index) { Write(slot(index)); };
    RunFramePipeline(plan.frames.size(), stages);
}

std::vector<ParamAssignment> AssignmentsOf(const RenderOptions& options,
                                           const EffectSession& session) {
    // The values saved in the path file first; --set overrides them.
    std::vector<ParamAssignment> assignments;
    if (!options.paths_file.empty()) {
        for (const std::string& text : ReadPathFileParams(options.paths_file)) {
            assignments.push_back(ParseSavedAssignment(text, options.paths_file, session.panel()));
        }
    }
    for (const std::string& text : options.sets)
        assignments.push_back(ParseAssignment(text, session.panel()));
    return assignments;
}

ProgressStyle StyleFor(const RenderOptions& options, std::FILE* log) {
    if (options.quiet) return ProgressStyle::kSilent;
    return ::isatty(::fileno(log)) != 0 ? ProgressStyle::kTerminal : ProgressStyle::kLog;
}

}  // namespace

std::vector<int32_t> CheckRender(const RenderOptions& options) {
    SizeImageLibraryPools(1);  // nothing is read or written here
    RenderPlan plan = PlanRender(options);
    EffectSession session(options.module_path, 1);
    AssignmentsOf(options, session);
    return std::move(plan.frames);
}

void RunRender(const RenderOptions& options, std::FILE* log) {
    RunTimes times;
    // Before any image library call; the library, loaded only for a file PNG's own reader and
    // writer do not take, sizes its pools to this when it loads.
    SizeImageLibraryPools(ThreadsFor(options.threads));
    RenderPlan plan = PlanRender(options);
    auto phase = std::chrono::steady_clock::now();
    EffectSession session(options.module_path, plan.threads);
    times.module = SecondsSince(phase);
    std::vector<ParamAssignment> assignments = AssignmentsOf(options, session);
    // A --set over a value saved in the path file is what --set is for; only --set twice is said.
    const std::vector<ParamAssignment> typed(
        assignments.end() - static_cast<std::ptrdiff_t>(options.sets.size()), assignments.end());
    for (const std::string& warning : RepeatedAssignments(typed, "--set ")) {
        std::fprintf(log, "halvex-key: warning: %s\n", warning.c_str());
    }

    times.start_up = ProcessAgeSeconds();
    times.image_library = ImageLibraryLoadSeconds();
    if (options.verbose) std::fprintf(log, "halvex-key: %s\n", DescribeStartUp(times).c_str());
    SequenceProgress progress(StyleFor(options, log), plan.frames, plan.threads, log);
    session.host().SetProgressCallback([&progress](int32_t base, int32_t total) {
        progress.Report(base, total);
        return true;
    });
    FrameRenderer renderer(options, session, std::move(plan.path_file), std::move(assignments),
                           progress);
    phase = std::chrono::steady_clock::now();
    try {
        renderer.Run(plan);
    } catch (...) {
        progress.Finish();
        session.host().SetProgressCallback({});
        throw;
    }
    times.frames_took = SecondsSince(phase);
    progress.Finish();
    session.host().SetProgressCallback({});
    if (options.verbose) {
        times.frames = renderer.keyed();
        times.summed = renderer.summed();
        if (times.image_library < 0.0) times.image_library_in_frames = ImageLibraryLoadSeconds();
        std::fprintf(log, "halvex-key: %s\n", DescribeFrames(times).c_str());
    }
    if (renderer.clamped().values > 0) {
        std::fprintf(log, "halvex-key: note: %s\n",
                     DescribeClamped(renderer.clamped(), plan.frames.size()).c_str());
    }
}

}  // namespace halvex::cli
