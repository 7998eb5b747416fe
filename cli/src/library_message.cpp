/*
 * Folds a library's message of several lines into one, joined by "; ", without repeats or lines
 * that a longer line already contains. Blank text gives an empty string.
 */
#include "halvex/cli/library_message.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace halvex::cli {

std::string OneLineMessage(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    // What OpenImageIO's PNG reader says when libpng stops it, after libpng's own message.
    const std::string catch_all = "PNG library error";
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        bool held = std::find(kept.begin(), kept.end(), line) != kept.end();
        for (std::size_t j = 0; j < lines.size() && !held; ++j) {
            // Only a strictly longer line counts, or each line would find itself and be dropped.
            // "read error" goes if "a.png: read error" is there too.
            held = lines[j].size() > line.size() && lines[j].find(line) != std::string::npos;
        }
        if (!held) kept.push_back(line);
    }
    // Left in when it is the only line, so the message does not end up empty.
    if (kept.size() > 1) kept.erase(std::remove(kept.begin(), kept.end(), catch_all), kept.end());
    std::string joined;
    for (const std::string& line : kept) joined += (joined.empty() ? "" : "; ") + line;
    return joined;
}

}  // namespace halvex::cli
