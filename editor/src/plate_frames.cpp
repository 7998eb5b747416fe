#include "plate_frames.h"

#include <algorithm>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/frame_sequence.h"
#include "halvex/cli/image_files.h"
#include "halvex/cli/proxy_scale.h"

namespace halvex::editor {
namespace {

// Full frames and proxies together; a 4K 16-bit frame is 66 MB.
constexpr std::size_t kCachedImages = 8;

}  // namespace

PlateFrames::PlateFrames(const std::string& plate, const std::string& range,
                         const cli::ImageLimits& limits)
    : plate_(plate), range_(range), limits_(limits) {
    const cli::FramePattern pattern = cli::FramePattern::Parse(plate);
    is_sequence_ = pattern.is_sequence();
    if (!range.empty()) {
        // The frame list as render takes it ("1-100", "1-100:4", "10-15,1-5"), shown in order.
        frames_ = cli::ParseFrameList(range);
        if (!is_sequence_ && frames_.size() > 1) {
            throw cli::BadInput(
                plate + ": no frame number in the name, so --frames can only name one frame");
        }
        std::sort(frames_.begin(), frames_.end());
    } else if (is_sequence_) {
        frames_ = cli::FramesOnDisk(pattern);
        if (frames_.empty())
            throw cli::ImageError(plate + ": no files match the frame pattern (or give --frames)");
    } else {
        frames_ = {0};
    }
    const std::shared_ptr<const cli::HostImage> first = Image(frames_.front(), 1);
    width_ = first->width;
    height_ = first->height;
    deep_ = first->depth == runtime::Depth::k16;
}

bool PlateFrames::Has(int32_t frame) const {
    return std::binary_search(frames_.begin(), frames_.end(), frame);
}

std::string PlateFrames::FileOf(int32_t frame) const {
    return cli::FramePattern::Parse(plate_).FileOf(frame);
}

std::shared_ptr<const cli::HostImage> PlateFrames::Image(int32_t frame, int32_t factor) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(cache_.begin(), cache_.end(), [&](const Entry& e) {
        return e.frame == frame && e.factor == factor;
    });
    if (found != cache_.end()) {
        std::rotate(found, found + 1, cache_.end());
        return cache_.back().image;
    }
    std::shared_ptr<const cli::HostImage> image;
    if (factor == 1) {
        image = std::make_shared<const cli::HostImage>(cli::ReadImageFile(FileOf(frame), limits_));
    } else {
        const auto full = std::find_if(cache_.begin(), cache_.end(), [&](const Entry& e) {
            return e.frame == frame && e.factor == 1;
        });
        const std::shared_ptr<const cli::HostImage> source =
            full != cache_.end() ? full->image
                                 : std::make_shared<const cli::HostImage>(
                                       cli::ReadImageFile(FileOf(frame), limits_));
        image = std::make_shared<const cli::HostImage>(cli::DownsampleImage(*source, factor));
    }
    if (cache_.size() >= kCachedImages) cache_.erase(cache_.begin());
    cache_.push_back({frame, factor, image});
    return image;
}

}  // namespace halvex::editor
