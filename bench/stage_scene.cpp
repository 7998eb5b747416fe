#include "stage_scene.h"

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench_host.h"
#include "common/pixel_traits.h"
#include "extract/extract_alpha.h"
#include "extract/region_colors.h"
#include "extract/smooth_estimate.h"
#include "paths/path_probe.h"
#include "render/region_map.h"
#include "world_copy.h"

namespace halvex::bench {
namespace {

// The render's smoothing radius at full resolution.
constexpr double kSmoothingRadius = 3.0;
// "Single Mask Highlight Radius" at its default; unused with two paths, but the map takes it.
constexpr int32_t kHighlightRadius = 5;

void Check(HostError error, const char* step) {
    if (error != kHostErrorNone) {
        throw std::runtime_error(std::string("bench scene: ") + step + " failed with " +
                                 std::to_string(error));
    }
}

std::unique_ptr<StageScene>& CurrentScene() {
    static std::unique_ptr<StageScene> scene;
    return scene;
}

}  // namespace

StageScene::StageScene(runtime::Host& host, const FrameFormat& frame_format)
    : format(frame_format), call_(host, {}) {
    host.SetMasks(PlateMasks(format.width, format.height));
    Acquire(HOST_PATH_QUERY_SERVICE, kPathQueryServiceVersion, path_query);
    Acquire(HOST_PATH_DATA_SERVICE, kPathDataServiceVersion, path_data);
    Acquire(HOST_MASK_SERVICE, kMaskServiceVersion, mask);
    Acquire(HOST_WORLD_TRANSFORM_SERVICE, kWorldTransformServiceVersion, world_transform);

    layer = MakePlate(host, format);
    for (runtime::OwnedWorld* world :
         {&region_map, &foreground, &background, &extracted, &output, &scratch, &estimate}) {
        *world = host.MakeWorld(format.width, format.height, format.depth);
    }
    distance.assign(static_cast<std::size_t>(format.width) * format.height, 0);
    BuildFrame();
}

StageScene::~StageScene() {
    call_.in.broker->release(HOST_PATH_QUERY_SERVICE, kPathQueryServiceVersion);
    call_.in.broker->release(HOST_PATH_DATA_SERVICE, kPathDataServiceVersion);
    call_.in.broker->release(HOST_MASK_SERVICE, kMaskServiceVersion);
    call_.in.broker->release(HOST_WORLD_TRANSFORM_SERVICE, kWorldTransformServiceVersion);
}

ProgressRecord& StageScene::progress() {
    progress_ = ProgressRecord{.base = 0, .total = format.height, .increment = format.height};
    return progress_;
}

void StageScene::RestoreOutput() { CopyPixels(extracted.world(), output.world()); }

template <class Table>
void StageScene::Acquire(const char* name, int32_t version, const Table*& table) {
    Check(call_.in.broker->acquire(name, version, reinterpret_cast<const void**>(&table)),
          name);
}

void StageScene::BuildFrame() {
    PathMode mode;
    Check(ChoosePathMode(in_data(), path_query, path_data, kInsidePath, kOutsidePath, mode),
          "path mode");
    if (mode.kind != PathModeKind::kMultiPath) {
        throw std::runtime_error("bench scene: the plate's two paths do not give two regions");
    }
    std::array<int32_t, kPathsPerSet> inside{kInsidePath};
    std::array<int32_t, kPathsPerSet> outside{kOutsidePath};
    Check(BuildRegionMap(in_data(), progress(), output.get(), region_map.get(), path_query,
                         path_data, mask, mode, inside, outside, kHighlightRadius, false),
          "region map");
    const HostError estimated = WithPixelType(region_map.world(), [&](auto pixel) {
        using P = decltype(pixel);
        HostError error = EstimateRegionColors<P>(in_data(), progress(), layer.get(),
                                                  region_map.get(), kForegroundMarkChannel,
                                                  foreground.get(), distance.data());
        if (error == kHostErrorNone) {
            error = EstimateRegionColors<P>(in_data(), progress(), layer.get(), region_map.get(),
                                            kBackgroundMarkChannel, background.get(),
                                            distance.data());
        }
        return error;
    });
    Check(estimated, "colour estimation");
    Check(SmoothEstimate(in_data(), progress(), output.get(), foreground.get(), kSmoothingRadius),
          "smoothing");
    Check(SmoothEstimate(in_data(), progress(), output.get(), background.get(), kSmoothingRadius),
          "smoothing");
    Check(ExtractAlpha(in_data(), progress(), layer.get(), output.get(), region_map.get(),
                       foreground.get(), background.get()),
          "alpha");
    CopyPixels(output.world(), extracted.world());
}

StageScene& SceneFor(const FrameFormat& format) {
    std::unique_ptr<StageScene>& scene = CurrentScene();
    const bool same = scene != nullptr && scene->format.width == format.width &&
                      scene->format.height == format.height && scene->format.depth == format.depth;
    if (!same) {
        scene.reset();
        scene = std::make_unique<StageScene>(BenchHost(), format);
    }
    // Set on every use: the render benchmarks set the masks of their own plate in between.
    BenchHost().SetMasks(PlateMasks(format.width, format.height));
    return *scene;
}

void DropScene() { CurrentScene().reset(); }

}  // namespace halvex::bench
