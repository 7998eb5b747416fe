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

// The frames of a --frames list as farms write them: "12", "1-100", "1-100:4" (every fourth
// from 1), "10-15:2,1-5" (ranges in the order given), negative frames ("-5--2"). Refuses a
// frame named twice, a range that runs backwards and more than a million frames, with a
// message that names the part at fault.
std::vector<int32_t> ParseFrameList(const std::string& text);

// The shortest list text that ParseFrameList reads back as these frames, in this order:
// {1, 2, 3, 7, 9, 11} -> "1-3,7-11:2".
std::string FrameListText(const std::vector<int32_t>& frames);

// The frames on disk that match the pattern, in ascending order (oiiotool's reading of a
// sequence given without a frame range).
std::vector<int32_t> FramesOnDisk(const FramePattern& pattern);

}  // namespace halvex::cli
