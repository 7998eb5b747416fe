#include "halvex/cli/frame_sequence.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/value_text.h"

namespace halvex::cli {
namespace {

struct Token {
    std::size_t start = 0;
    std::size_t length = 0;
    int digits = 0;
};

// The frame-number tokens of the file name (the last path component).
std::vector<Token> TokensOf(const std::string& path) {
    std::vector<Token> tokens;
    const std::size_t slash = path.rfind('/');
    std::size_t i = slash == std::string::npos ? 0 : slash + 1;
    while (i < path.size()) {
        const char c = path[i];
        if (c == '#' || c == '@') {
            std::size_t j = i;
            while (j < path.size() && path[j] == c) ++j;
            const int run = static_cast<int>(j - i);
            tokens.push_back({i, j - i, c == '#' && run == 1 ? 4 : run});
            i = j;
        } else if (c == '%') {
            std::size_t j = i + 1;
            int width = 0;
            while (j < path.size() && path[j] >= '0' && path[j] <= '9' && width < 100) {
                width = width * 10 + (path[j] - '0');
                ++j;
            }
            if (j < path.size() && path[j] == 'd') {
                tokens.push_back({i, j + 1 - i, std::max(width, 1)});
                i = j + 1;
            } else {
                ++i;
            }
        } else {
            ++i;
        }
    }
    return tokens;
}

}  // namespace

FramePattern FramePattern::Parse(const std::string& path) {
    FramePattern pattern;
    pattern.text_ = path;
    const std::vector<Token> tokens = TokensOf(path);
    if (tokens.size() > 1) throw BadInput(path + ": more than one frame number in the name");
    if (tokens.empty()) return pattern;
    if (tokens[0].digits > 10) throw BadInput(path + ": a frame number of more than 10 digits");
    pattern.prefix_ = path.substr(0, tokens[0].start);
    pattern.suffix_ = path.substr(tokens[0].start + tokens[0].length);
    pattern.digits_ = tokens[0].digits;
    return pattern;
}

std::string FramePattern::FileOf(int64_t frame) const {
    if (!is_sequence()) return text_;
    char number[32];
    std::snprintf(number, sizeof number, "%0*lld", digits_, static_cast<long long>(frame));
    return prefix_ + number + suffix_;
}

FrameRange ParseFrameRange(const std::string& text) {
    // The separating '-' is the first one after the first character (which may be a sign).
    const std::size_t dash = text.find('-', 1);
    const std::string first_text = dash == std::string::npos ? text : text.substr(0, dash);
    const std::string last_text = dash == std::string::npos ? text : text.substr(dash + 1);
    const std::optional<int64_t> first = ParseWholeNumber(first_text);
    const std::optional<int64_t> last = ParseWholeNumber(last_text);
    if (!first || !last || *first < -10000000 || *last > 10000000) {
        throw BadInput("--frames " + text + ": expected FIRST-LAST, two whole frame numbers");
    }
    if (*last < *first) throw BadInput("--frames " + text + ": the last frame comes before the first");
    if (*last - *first >= 1000000) throw BadInput("--frames " + text + ": more than a million frames");
    return {static_cast<int32_t>(*first), static_cast<int32_t>(*last)};
}

std::vector<int32_t> FramesOnDisk(const FramePattern& pattern) {
    std::vector<int32_t> frames;
    if (!pattern.is_sequence()) return frames;
    const std::filesystem::path any_frame(pattern.FileOf(0));
    std::filesystem::path folder = any_frame.parent_path();
    if (folder.empty()) folder = ".";
    const std::size_t slash = pattern.prefix().rfind('/');
    const std::string name_prefix = slash == std::string::npos ? pattern.prefix() : pattern.prefix().substr(slash + 1);
    const std::string& suffix = pattern.suffix();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= name_prefix.size() + suffix.size()) continue;
        if (name.compare(0, name_prefix.size(), name_prefix) != 0) continue;
        if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        const std::string middle = name.substr(name_prefix.size(), name.size() - name_prefix.size() - suffix.size());
        const std::optional<int64_t> frame = ParseWholeNumber(middle);
        if (!frame || *frame < -10000000 || *frame > 10000000) continue;
        // Only names written with the pattern's own padding belong to the sequence.
        if (std::filesystem::path(pattern.FileOf(*frame)).filename().string() != name) continue;
        frames.push_back(static_cast<int32_t>(*frame));
    }
    std::sort(frames.begin(), frames.end());
    return frames;
}

}  // namespace halvex::cli
