// The message an image library hands back for a failed read, made one line of ours.
#pragma once

#include <string>

namespace halvex::cli {

// OpenImageIO returns every message of a failed read, one a line, often the same fault at
// several levels: "Read error: hit end of file", then "PNG read error: IDAT: Read error: hit end
// of file", then its catch-all "PNG library error". Keeps the lines that no other line already
// holds, without the catch-all when anything else is left, joined by "; ".
std::string OneLineMessage(const std::string& text);

}  // namespace halvex::cli
