#include <unistd.h>

#include <cstdio>
#include <optional>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/commands.h"
#include "halvex/cli/effect_session.h"
#include "halvex/cli/frame_sequence.h"
#include "halvex/cli/frame_setup.h"
#include "halvex/cli/image_files.h"
#include "halvex/cli/param_assignment.h"
#include "halvex/cli/path_files.h"
#include "halvex/cli/progress_bar.h"
#include "halvex/cli/proxy_scale.h"

namespace halvex::cli {
namespace {

using runtime::Mask;

std::vector<int32_t> FramesToRender(const RenderOptions& options, const FramePattern& input) {
    if (!options.frames.empty()) {
        const FrameRange range = ParseFrameRange(options.frames);
        if (!input.is_sequence() && range.last != range.first) {
            throw BadInput(options.input + ": no frame number in the name, so --frames can only name one frame");
        }
        std::vector<int32_t> frames;
        for (int32_t f = range.first; f <= range.last; ++f) frames.push_back(f);
        return frames;
    }
    if (!input.is_sequence()) return {0};
    std::vector<int32_t> frames = FramesOnDisk(input);
    if (frames.empty()) throw ImageError(options.input + ": no files match the frame pattern (or give --frames)");
    return frames;
}

class FrameRenderer {
public:
    FrameRenderer(const RenderOptions& options, EffectSession& session, std::vector<Mask> path_masks,
                  std::vector<ParamAssignment> assignments)
        : options_(options),
          session_(session),
          path_masks_(std::move(path_masks)),
          assignments_(std::move(assignments)),
          trimap_pattern_(FramePattern::Parse(options.trimap_file)) {}

    void Render(int32_t frame, const std::string& input_file, const std::string& output_file) {
        HostImage image = ReadImageFile(input_file, options_.limits);
        FrameRequest request;
        request.path_masks = &path_masks_;
        request.assignments = &assignments_;
        request.frame = frame;
        request.downsample = options_.downsample;
        TrimapImage trimap;
        if (!options_.trimap_file.empty()) {
            request.trimap_label = trimap_pattern_.FileOf(frame);
            trimap = ReadTrimapFile(request.trimap_label, options_.limits);
            request.trimap = &trimap;
        }
        FrameSetup setup = SetUpFrame(session_.panel(), request, image.width, image.height);
        trimap = TrimapImage();
        if (options_.downsample > 1) image = DownsampleImage(image, options_.downsample);

        runtime::Host& host = session_.host();
        runtime::OwnedWorld input = host.MakeWorld(image.width, image.height, image.depth);
        CopyToWorld(image, input.world());
        runtime::OwnedWorld output = host.MakeWorld(image.width, image.height, image.depth);
        const SampleType file_type = image.file_type;
        image = HostImage();  // the worlds hold the pixels now

        const runtime::CallResult result = RenderFrame(session_, std::move(setup), input.world(),
                                                       output.world(), frame, options_.downsample);
        if (!result.ok()) throw EffectError(input_file + ": " + DescribeEffectFailure(result));
        WriteImageFile(output_file, CopyFromWorld(output.world(), file_type),
                       options_.matte ? WriteWhat::kMatteOnly : WriteWhat::kImage);
    }

private:
    const RenderOptions& options_;
    EffectSession& session_;
    std::vector<Mask> path_masks_;
    std::vector<ParamAssignment> assignments_;
    FramePattern trimap_pattern_;
};

}  // namespace

void RunRender(const RenderOptions& options, std::FILE* log) {
    // Everything that can be checked without pixels is checked before the first frame.
    if (options.input.empty()) throw BadInput("render: no INPUT image");
    if (options.output.empty()) throw BadInput("render: no output (-o OUTPUT)");
    if (options.downsample < 1 || options.downsample > kMaxDownsample) {
        throw BadInput("--downsample " + std::to_string(options.downsample) + ": expected 1 .. " +
                       std::to_string(kMaxDownsample));
    }
    if (options.threads < 0) throw BadInput("--threads " + std::to_string(options.threads) + ": expected 0 (all cores) or more");
    const FramePattern input = FramePattern::Parse(options.input);
    const FramePattern output = FramePattern::Parse(options.output);
    const std::vector<int32_t> frames = FramesToRender(options, input);
    if (frames.size() > 1 && !output.is_sequence()) {
        throw BadInput(options.output + ": several frames need a frame number in the output name (e.g. out.####.png)");
    }
    CheckImageWritable(output.FileOf(frames.front()));
    std::vector<Mask> path_masks;
    if (!options.paths_file.empty()) path_masks = ReadPathFile(options.paths_file);

    EffectSession session(options.module_path, options.threads);
    std::vector<ParamAssignment> assignments;
    for (const std::string& text : options.sets) assignments.push_back(ParseAssignment(text, session.panel()));

    const bool draw = options.progress_on_terminal && !options.quiet && ::isatty(::fileno(log)) != 0;
    ProgressBar bar(draw, static_cast<int32_t>(frames.size()), log);
    session.host().SetProgressCallback([&bar](int32_t base, int32_t total) {
        bar.Report(base, total);
        return true;
    });
    FrameRenderer renderer(options, session, std::move(path_masks), std::move(assignments));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        bar.StartFrame(static_cast<int32_t>(i + 1), frames[i]);
        try {
            renderer.Render(frames[i], input.FileOf(frames[i]), output.FileOf(frames[i]));
        } catch (...) {
            bar.Finish();
            session.host().SetProgressCallback({});
            throw;
        }
    }
    bar.Finish();
    session.host().SetProgressCallback({});
}

}  // namespace halvex::cli
