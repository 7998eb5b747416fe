#include <unistd.h>

#include <cstdio>
#include <optional>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/commands.h"
#include "halvex/cli/effect_session.h"
#include "halvex/cli/frame_sequence.h"
#include "halvex/cli/image_files.h"
#include "halvex/cli/param_assignment.h"
#include "halvex/cli/path_files.h"
#include "halvex/cli/progress_bar.h"
#include "halvex/cli/proxy_scale.h"
#include "halvex/cli/time_base.h"
#include "halvex/cli/trimap_tracer.h"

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

// The inside and outside path parameters the trimap's masks go to, by their panel names.
struct TrimapSlots {
    std::vector<int32_t> inside;
    std::vector<int32_t> outside;
};

TrimapSlots TrimapSlotsOf(const ParamPanel& panel) {
    TrimapSlots slots;
    slots.inside.push_back(panel.Find("Foreground (Inside)").index);
    slots.outside.push_back(panel.Find("Background (Outside)").index);
    for (int n = 2; n <= static_cast<int>(kMaxMasksPerClass); ++n) {
        slots.inside.push_back(panel.Find("Foreground " + std::to_string(n)).index);
        slots.outside.push_back(panel.Find("Background " + std::to_string(n)).index);
    }
    return slots;
}

// Every value back to its declared default, so that each frame starts from the same panel.
void ResetToDefaults(runtime::EffectInstance& effect, const ParamPanel& panel, std::size_t mask_count) {
    for (const PanelRow& row : panel.rows()) {
        const ParamDef& def = row.definition;
        switch (row.kind) {
            case ParamKind::kSlider: effect.SetValue(row.index, def.u.slider.default_value); break;
            case ParamKind::kCheckbox: effect.SetValue(row.index, def.u.checkbox.default_value); break;
            case ParamKind::kPath: {
                // "The layer's first mask" names nothing on a layer without one.
                const int32_t mask = def.u.path.default_value;
                effect.SetValue(row.index, mask > 0 && static_cast<std::size_t>(mask) <= mask_count ? mask : 0);
                break;
            }
            default: break;
        }
    }
}

class FrameRenderer {
public:
    FrameRenderer(const RenderOptions& options, EffectSession& session, std::vector<Mask> path_masks,
                  std::vector<ParamAssignment> assignments)
        : options_(options),
          session_(session),
          path_masks_(std::move(path_masks)),
          assignments_(std::move(assignments)),
          trimap_pattern_(FramePattern::Parse(options.trimap_file)) {
        if (!options.trimap_file.empty()) slots_ = TrimapSlotsOf(session.panel());
    }

    void Render(int32_t frame, const std::string& input_file, const std::string& output_file) {
        HostImage image = ReadImageFile(input_file, options_.limits);
        std::vector<Mask> masks = path_masks_;
        std::vector<int32_t> inside_ids;
        std::vector<int32_t> outside_ids;
        if (!options_.trimap_file.empty()) {
            const std::string trimap_file = trimap_pattern_.FileOf(frame);
            TrimapImage trimap = ReadTrimapFile(trimap_file, options_.limits);
            if (trimap.width != image.width || trimap.height != image.height) {
                throw BadInput(trimap_file + ": the trimap is " + std::to_string(trimap.width) + " x " +
                               std::to_string(trimap.height) + " pixels, the input " + std::to_string(image.width) +
                               " x " + std::to_string(image.height));
            }
            TrimapMasks traced = TraceTrimap(trimap.classes, trimap.width, trimap.height);
            for (Mask& mask : traced.inside) {
                masks.push_back(std::move(mask));
                inside_ids.push_back(static_cast<int32_t>(masks.size()));
            }
            for (Mask& mask : traced.outside) {
                masks.push_back(std::move(mask));
                outside_ids.push_back(static_cast<int32_t>(masks.size()));
            }
        }
        if (options_.downsample > 1) {
            image = DownsampleImage(image, options_.downsample);
            masks = DownsampleMasks(std::move(masks), options_.downsample);
        }

        runtime::EffectInstance& effect = session_.effect();
        ResetToDefaults(effect, session_.panel(), masks.size());
        if (!options_.trimap_file.empty()) {
            for (std::size_t slot = 0; slot < slots_.inside.size(); ++slot) {
                effect.SetValue(slots_.inside[slot], slot < inside_ids.size() ? inside_ids[slot] : 0);
                effect.SetValue(slots_.outside[slot], slot < outside_ids.size() ? outside_ids[slot] : 0);
            }
        }
        for (const ParamAssignment& assignment : assignments_) {
            effect.SetValue(assignment.index, ResolveValue(assignment, masks));
        }

        runtime::Host& host = session_.host();
        host.SetMasks(std::move(masks));
        runtime::OwnedWorld input = host.MakeWorld(image.width, image.height, image.depth);
        CopyToWorld(image, input.world());
        runtime::OwnedWorld output = host.MakeWorld(image.width, image.height, image.depth);
        runtime::CallSettings settings = SettingsForFrame(frame);
        const HostRatio ratio{1, static_cast<uint32_t>(options_.downsample)};
        settings.downsample_x = ratio;
        settings.downsample_y = ratio;
        const SampleType file_type = image.file_type;
        image = HostImage();  // the worlds hold the pixels now

        const runtime::CallResult result = effect.Render(input.world(), output.world(), settings);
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
    TrimapSlots slots_;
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
