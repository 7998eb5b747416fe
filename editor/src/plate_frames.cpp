/*
 * Reads a plate's frames and keeps up to eight images, full frames and smaller proxies together,
 * in one list ordered by last use. The constructor settles the frame numbers and reads the first
 * frame for size and depth. Plate and Image lock the mutex and search the list; a miss reads the
 * file or scales down the full frame and appends the result. Callers get shared pointers, so an
 * image in use outlives its removal from the list.
 */
#include "plate_frames.h"

#include <algorithm>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/frame_sequence.h"
#include "halvex/cli/proxy_scale.h"

namespace halvex::editor {
namespace {

// Full frames and proxies together; a 4K 16-bit frame is 66 MB, and its plate keeps the file's
// samples beside it.
constexpr std::size_t kCachedImages = 8;

}  // namespace

PlateFrames::PlateFrames(const std::string& plate, const std::string& range,
                         const cli::ImageLimits& limits, const cli::ReadOptions& read)
    : plate_(plate), range_(range), limits_(limits), read_(read) {
    const cli::FramePattern pattern = cli::FramePattern::Parse(plate);
    is_sequence_ = pattern.is_sequence();
    if (!range.empty()) {
        // The frame list as render takes it ("1-100", "1-100:4", "10-15,1-5"), shown in order.
        frames_ = cli::ParseFrameList(range);
        if (!is_sequence_ && frames_.size() > 1) {
            throw cli::BadInput(
                plate + ": no frame number in the name, so --frames can only name one frame");
        }
        // Has searches by halves and front() must be the lowest frame: "10-15,1-5" becomes 1 .. 5,
        // 10 .. 15.
        std::sort(frames_.begin(), frames_.end());
    } else if (is_sequence_) {
        frames_ = cli::FramesOnDisk(pattern);
        if (frames_.empty())
            throw cli::ImageError(plate + ": no files match the frame pattern (or give --frames)");
    } else {
        frames_ = {0};
    }
    // Goes through the cache, so the first request for this frame need not read the file again.
    const std::shared_ptr<const cli::Plate> first = Plate(frames_.front());
    width_ = first->windows.display_width;
    height_ = first->windows.display_height;
    deep_ = first->image.depth == runtime::Depth::k16;
}

bool PlateFrames::Has(int32_t frame) const {
    return std::binary_search(frames_.begin(), frames_.end(), frame);
}

std::string PlateFrames::FileOf(int32_t frame) const {
    return cli::FramePattern::Parse(plate_).FileOf(frame);
}

// Drops the front entry, the one unused for longest. The returned reference holds only until the
// list next changes, so callers copy from it while they hold the mutex.
const PlateFrames::Entry& PlateFrames::Keep(Entry entry) {
    if (cache_.size() >= kCachedImages) cache_.erase(cache_.begin());
    cache_.push_back(std::move(entry));
    return cache_.back();
}

const PlateFrames::Entry& PlateFrames::FullLocked(int32_t frame) {
    const auto found = std::find_if(cache_.begin(), cache_.end(), [&](const Entry& e) {
        return e.frame == frame && e.factor == 1;
    });
    if (found != cache_.end()) {
        // Moves the hit to the end and keeps the others in order: A B C D with a hit on B becomes
        // A C D B.
        std::rotate(found, found + 1, cache_.end());
        return cache_.back();
    }
    const std::string file = FileOf(frame);
    auto plate = std::make_shared<const cli::Plate>(cli::ReadPlate(file, limits_, read_));
    Entry entry{frame, 1, {}, plate};
    // The image inside the plate, kept alive by it.
    entry.image.image = std::shared_ptr<const cli::HostImage>(plate, &plate->image);
    entry.image.windows = plate->windows;
    // The note is stored with the entry, so later hits report the clamping too.
    if (plate->clamped_values > 0) {
        entry.image.note =
            file + ": " +
            cli::ClampedValuesText(plate->clamped_values, plate->key_space, "--key-space log");
    }
    return Keep(std::move(entry));
}

std::shared_ptr<const cli::Plate> PlateFrames::Plate(int32_t frame) {
    std::lock_guard lock(mutex_);
    return FullLocked(frame).plate;
}

PlateImage PlateFrames::Image(int32_t frame, int32_t factor) {
    std::lock_guard lock(mutex_);
    if (factor == 1) return FullLocked(frame).image;
    const auto found = std::find_if(cache_.begin(), cache_.end(), [&](const Entry& e) {
        return e.frame == frame && e.factor == factor;
    });
    if (found != cache_.end()) {
        std::rotate(found, found + 1, cache_.end());
        return cache_.back().image;
    }
    // A copy, because Keep below may drop the full frame's entry. The proxy keeps its windows and
    // note.
    PlateImage proxy = FullLocked(frame).image;
    proxy.image =
        std::make_shared<const cli::HostImage>(cli::DownsampleImage(*proxy.image, factor));
    return Keep({frame, factor, proxy, nullptr}).image;
}

}  // namespace halvex::editor
