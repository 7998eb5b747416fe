// Frame sequences in file names, as oiiotool writes them: "#" is a four-digit frame number, a
// run of several "#" or "@" one digit each ("####" four, "@@" two), "%0Nd" printf style.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvex::cli {

class FramePattern {
public:
    // Throws CliError (bad input) when the name holds more than one frame number.
    static FramePattern Parse(const std::string& path);

    bool is_sequence() const { return digits_ > 0; }
    int digits() const { return digits_; }
    // The file of that frame; the path itself when it is no sequence.
    std::string FileOf(int64_t frame) const;
    const std::string& text() const { return text_; }
    // What comes before and after the frame number.
    const std::string& prefix() const { return prefix_; }
    const std::string& suffix() const { return suffix_; }

private:
    std::string text_;
    std::string prefix_;
    std::string suffix_;
    int digits_ = 0;
};

struct FrameRange {
    int32_t first = 0;
    int32_t last = 0;
};

// "A-B" or "A" (negative frames allowed: "-3-2"); refuses B < A and more than a million frames.
FrameRange ParseFrameRange(const std::string& text);

// The frames on disk that match the pattern, in ascending order (oiiotool's reading of a
// sequence given without a frame range).
std::vector<int32_t> FramesOnDisk(const FramePattern& pattern);

}  // namespace halvex::cli
