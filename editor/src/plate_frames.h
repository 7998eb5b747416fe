// The frames the editor was started on, read as render reads them (the command line's
// ReadPlate: the key space, the part, the data and display windows) and kept for the next
// edit: each plate at full resolution and its proxies. The page names frames by number only;
// the files are those of the command line's pattern and range.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "halvex/cli/host_image.h"
#include "halvex/cli/image_files.h"
#include "halvex/cli/image_limits.h"

namespace halvex::editor {

// A frame's pixels as the key is given them, at full resolution or as a proxy.
struct PlateImage {
    std::shared_ptr<const cli::HostImage> image;  // the data window, at 1/factor
    cli::PlateWindows windows;                    // at full resolution
    std::string note;                             // what was clamped for the key; or empty
};

class PlateFrames {
public:
    // A still (frame 0) or a sequence: the frames of range ("1-24", "1-100:4"), or every frame
    // on disk. Reads the first frame, so that a plate that cannot be read fails at start.
    // Throws cli::CliError.
    PlateFrames(const std::string& plate, const std::string& range, const cli::ImageLimits& limits,
                const cli::ReadOptions& read);

    const std::string& plate() const { return plate_; }
    const std::string& range() const { return range_; }
    bool is_sequence() const { return is_sequence_; }
    const std::vector<int32_t>& frames() const { return frames_; }
    bool Has(int32_t frame) const;
    std::string FileOf(int32_t frame) const;

    // The first frame's display window, the frame the page shows and paths are drawn on.
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    bool deep() const { return deep_; }

    // The frame as ReadPlate gives it, for writing the key beside it. Throws cli::CliError when
    // its file cannot be read.
    std::shared_ptr<const cli::Plate> Plate(int32_t frame);

    // The frame at 1/factor resolution (factor 1: the plate's own image). Throws cli::CliError
    // when its file cannot be read.
    PlateImage Image(int32_t frame, int32_t factor);

private:
    struct Entry {
        int32_t frame;
        int32_t factor;
        PlateImage image;
        std::shared_ptr<const cli::Plate> plate;  // factor 1 only
    };

    // With mutex_ held: the frame's full-resolution entry, read when it is not cached.
    const Entry& FullLocked(int32_t frame);
    const Entry& Keep(Entry entry);

    std::string plate_;
    std::string range_;
    bool is_sequence_ = false;
    std::vector<int32_t> frames_;
    cli::ImageLimits limits_;
    cli::ReadOptions read_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool deep_ = false;
    std::mutex mutex_;
    std::vector<Entry> cache_;  // the most recently used last
};

}  // namespace halvex::editor
