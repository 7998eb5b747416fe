// The panel's values saved in a JSON path file beside its masks:
//   {"masks": [...], "params": {"Edge Feather": 1.5, "Invert Extraction": true,
//                               "Cleanup Foreground/Cleanup 1/Path": "stroke"}}
// with the names and values that --set takes, so that one file reproduces what the editor
// showed. --set given on the command line comes after them and so overrides them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "halvex/cli/param_assignment.h"
#include "halvex/cli/param_panel.h"

namespace halvex::cli {

// "NAME=VALUE" texts as --set takes them, in the order of the file: numbers as the shortest
// decimal that reads back to the same double, true and false as on and off, strings as they stand.
// Empty when the document has no "params". Throws CliError (bad input) naming the file and the
// entry for anything else (a list, an object, null, a name with "=" in it).
std::vector<std::string> ParseJsonPathParams(std::string_view text, const std::string& label);

// The same for a path file on disk; SVG files hold no values and give none.
std::vector<std::string> ReadPathFileParams(const std::string& path);

// ParseAssignment of one of those texts; a refusal names the file first.
ParamAssignment ParseSavedAssignment(const std::string& text, const std::string& label,
                                     const ParamPanel& panel);

}  // namespace halvex::cli
