// The three commands of halvex-key as library calls; the program only parses its arguments
// into these options. Each throws CliError, whose code is the program's exit code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "halvex/cli/image_limits.h"

namespace halvex::cli {

struct RenderOptions {
    std::string module_path;
    std::string input;
    std::string output;
    std::string paths_file;          // empty: no path file
    std::string trimap_file;         // empty: no trimap
    std::vector<std::string> sets;   // NAME=VALUE, applied in order
    std::string frames;              // FIRST-LAST; empty: the still, or every frame on disk
    int32_t downsample = 1;
    int32_t threads = 0;
    bool matte = false;
    bool quiet = false;
    bool progress_on_terminal = true;  // false: never draw the bar (tests)
    ImageLimits limits;
};

void RunRender(const RenderOptions& options, std::FILE* log);

// The panel, one row per declared parameter: index, qualified name, kind, default, range.
void RunParams(const std::string& module_path, bool as_json, std::FILE* out);

void RunAbout(const std::string& module_path, std::FILE* out);

class EffectSession;
class ParamPanel;
// What "params --json" prints and "about" shows, for the other front ends.
std::string PanelAsJson(const ParamPanel& panel);
std::string AboutText(EffectSession& session);

}  // namespace halvex::cli
