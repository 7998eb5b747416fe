/*
 * Converts between a path holding a frame-number token and the names of its frames, and between a
 * --frames list and frame numbers. FramePattern::Parse splits the path once into prefix, padding
 * and suffix; FileOf joins them around a number, and FramesOnDisk uses that same join to decide
 * which directory entries belong. ParseFrameList reads the whole list before it expands any range,
 * so the size limit is checked ahead of the memory it guards, and FrameListText writes frames back
 * in the same syntax. Input the user got wrong leaves as a BadInput exception.
 */
#include "halvex/cli/frame_sequence.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <utility>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/value_text.h"

namespace halvex::cli {
namespace {

// Where a token sits, counted from the start of the full path, and the least number of digits it
// asks for.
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
            // A run of one repeated character is one token, so "##@@" makes two and Parse refuses
            // it.
            std::size_t j = i;
            while (j < path.size() && path[j] == c) ++j;
            const int run = static_cast<int>(j - i);
            // A lone '#' asks for four digits and a lone '@' for one; a longer run asks for its
            // own length, so "##" pads to 2.
            tokens.push_back({i, j - i, c == '#' && run == 1 ? 4 : run});
            i = j;
        } else if (c == '%') {
            std::size_t j = i + 1;
            int width = 0;
            // The stop at 100 keeps the width from overflowing: "%1234d" reads 123, then meets '4'
            // where 'd' must be, and is no token.
            while (j < path.size() && path[j] >= '0' && path[j] <= '9' && width < 100) {
                width = width * 10 + (path[j] - '0');
                ++j;
            }
            if (j < path.size() && path[j] == 'd') {
                tokens.push_back({i, j + 1 - i, std::max(width, 1)});
                i = j + 1;
            } else {
                // Just the '%' is passed over, so a '#' later in the name is still found.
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
    // This bound also keeps the number in FileOf whole: padded to 10 at most, an int64_t takes no
    // more than 20 characters of the 32-byte buffer.
    if (tokens[0].digits > 10) throw BadInput(path + ": a frame number of more than 10 digits");
    pattern.prefix_ = path.substr(0, tokens[0].start);
    pattern.suffix_ = path.substr(tokens[0].start + tokens[0].length);
    pattern.digits_ = tokens[0].digits;
    return pattern;
}

std::string FramePattern::FileOf(int64_t frame) const {
    if (!is_sequence()) return text_;
    char number[32];
    // The width counts the sign and is a minimum: with 4 digits, 7 gives "0007", -7 gives "-007"
    // and 12345 stays "12345".
    std::snprintf(number, sizeof number, "%0*lld", digits_, static_cast<long long>(frame));
    return prefix_ + number + suffix_;
}

namespace {

// Both bounds fit int32_t, which the casts in ParseFrameList rely on.
constexpr int64_t kLowestFrame = -10000000;
constexpr int64_t kHighestFrame = 10000000;
constexpr int64_t kMostFrames = 1000000;

struct RangeItem {
    int64_t first = 0;
    int64_t last = 0;
    int64_t step = 1;
    // Relies on last >= first and step >= 1, which ParseRangeItem ensures. A partial last step is
    // dropped: 1-10:4 counts 9 / 4 + 1 = 3, for 1, 5 and 9.
    int64_t count() const { return (last - first) / step + 1; }
};

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::optional<int64_t> FrameNumber(std::string_view text) {
    const std::optional<int64_t> frame = ParseWholeNumber(text);
    if (!frame || *frame < kLowestFrame || *frame > kHighestFrame) return std::nullopt;
    return frame;
}

RangeItem ParseRangeItem(const std::string& list, std::string_view item) {
    const auto refuse = [&](const std::string& why) {
        return BadInput("--frames " + list + ": \"" + std::string(item) + "\" " + why);
    };
    if (item.empty()) throw BadInput("--frames " + list + ": an empty range");
    std::string_view bounds = item;
    std::optional<int64_t> step = 1;
    if (const std::size_t colon = item.find(':'); colon != std::string_view::npos) {
        bounds = item.substr(0, colon);
        step = ParseWholeNumber(item.substr(colon + 1));
        if (!step || *step < 1) throw refuse("needs a step of 1 or more after the ':'");
    }
    // The separating '-' is the first one after the first character, which may be a sign.
    const std::size_t dash = bounds.find('-', 1);
    // Without this test "5:2" would pass as the single frame 5 and its step would be silently
    // ignored.
    if (dash == std::string_view::npos && bounds.size() != item.size())
        throw refuse("has a step but no last frame");
    // With no dash, substr takes all of the bounds. "-5--2" splits at its second '-' into "-5" and
    // "-2".
    const std::optional<int64_t> first = FrameNumber(bounds.substr(0, dash));
    const std::optional<int64_t> last =
        dash == std::string_view::npos ? first : FrameNumber(bounds.substr(dash + 1));
    if (!first || !last) {
        throw refuse("is not FIRST, FIRST-LAST or FIRST-LAST:STEP with whole frame numbers from " +
                     std::to_string(kLowestFrame) + " to " + std::to_string(kHighestFrame));
    }
    if (*last < *first) throw refuse("runs backwards: the last frame comes before the first");
    return {*first, *last, *step};
}

}  // namespace

// Frames come back in the order they were typed; the sort below works on a separate list that
// serves to find duplicates.
std::vector<int32_t> ParseFrameList(const std::string& text) {
    std::vector<RangeItem> items;
    std::vector<std::string_view> item_texts;
    int64_t total = 0;
    std::string_view rest = text;
    while (true) {
        const std::size_t comma = rest.find(',');
        // The last item has no comma and takes the whole remainder. A trailing comma leaves an
        // empty item, which ParseRangeItem refuses.
        const std::string_view item = Trimmed(rest.substr(0, comma));
        items.push_back(ParseRangeItem(text, item));
        item_texts.push_back(item);
        // Counted from the bounds alone, so a huge range is refused before it is expanded. One
        // item counts at most 20000001, so the sum stays far from overflow.
        total += items.back().count();
        if (total > kMostFrames)
            throw BadInput("--frames " + text + ": more than a million frames");
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }

    std::vector<int32_t> frames;
    std::vector<std::pair<int32_t, std::size_t>> owners;  // frame, item
    frames.reserve(static_cast<std::size_t>(total));
    owners.reserve(static_cast<std::size_t>(total));
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (int64_t f = items[i].first; f <= items[i].last; f += items[i].step) {
            frames.push_back(static_cast<int32_t>(f));
            owners.emplace_back(static_cast<int32_t>(f), i);
        }
    }
    // Pairs sort by frame, then by item, so equal frames become neighbours with the earlier item
    // first: "1-5,3" reports frame 3 in "1-5" and "3".
    std::sort(owners.begin(), owners.end());
    const auto twice =
        std::adjacent_find(owners.begin(), owners.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; });
    if (twice != owners.end()) {
        const std::string frame = std::to_string(twice->first);
        const std::string a(item_texts[twice->second]);
        const std::string b(item_texts[std::next(twice)->second]);
        throw BadInput("--frames " + text + ": frame " + frame +
                       (a == b
                            ? " is named twice (\"" + a + "\" comes twice)"
                            : " is in both \"" + a + "\" and \"" + b + "\" (the ranges overlap)"));
    }
    return frames;
}

// Works greedily from the left and keeps the given order: 1,3,5 gives "1-5:2" and 1,2,3,5,9 gives
// "1-3,5,9". A frame followed by a lower or equal one is written alone.
std::string FrameListText(const std::vector<int32_t>& frames) {
    std::string text;
    std::size_t i = 0;
    while (i < frames.size()) {
        if (!text.empty()) text += ',';
        text += std::to_string(frames[i]);
        // The longest run with one positive step from here; two frames a step apart stay a
        // pair unless the step is 1.
        std::size_t j = i;
        if (i + 1 < frames.size() && frames[i + 1] > frames[i]) {
            // Widened first, because two int32_t values can lie further apart than int32_t can
            // hold.
            const int64_t step = int64_t{frames[i + 1]} - frames[i];
            j = i + 1;
            while (j + 1 < frames.size() && int64_t{frames[j + 1]} - frames[j] == step) ++j;
            if (j == i + 1 && step != 1) {
                // Only the current frame is used up, so the next may open a longer run: 1,4,5,6
                // gives "1,4-6".
                j = i;
            } else {
                text += '-' + std::to_string(frames[j]);
                if (step != 1) text += ':' + std::to_string(step);
            }
        }
        i = j + 1;
    }
    return text;
}

std::vector<int32_t> FramesOnDisk(const FramePattern& pattern) {
    std::vector<int32_t> frames;
    if (!pattern.is_sequence()) return frames;
    // Any number would do: the token is sought after the last '/', so all frames share one folder.
    const std::filesystem::path any_frame(pattern.FileOf(0));
    std::filesystem::path folder = any_frame.parent_path();
    // A bare file name has an empty parent, which cannot be opened as a directory.
    if (folder.empty()) folder = ".";
    const std::size_t slash = pattern.prefix().rfind('/');
    const std::string name_prefix =
        slash == std::string::npos ? pattern.prefix() : pattern.prefix().substr(slash + 1);
    const std::string& suffix = pattern.suffix();
    std::error_code error;
    // With an error code, a folder that cannot be opened gives an empty walk, and so no frames,
    // instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // At least one character must remain for the number. This also stops prefix and suffix
        // from overlapping and the length below from wrapping.
        if (name.size() <= name_prefix.size() + suffix.size()) continue;
        if (name.compare(0, name_prefix.size(), name_prefix) != 0) continue;
        if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        const std::string middle =
            name.substr(name_prefix.size(), name.size() - name_prefix.size() - suffix.size());
        // For "a.####.exr" the name "a.7.exr" parses as 7 here but is dropped below, since
        // FileOf(7) is "a.0007.exr".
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
