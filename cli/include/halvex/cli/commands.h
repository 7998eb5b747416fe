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
    std::string paths_file;         // empty: no path file
    std::string trimap_file;        // empty: no trimap
    std::string trimap_levels;      // "LOW,HIGH" on the 0 .. 255 scale; empty: 0,255
    bool strict = false;            // a frame that keys nothing fails the run (exit 1)
    std::vector<std::string> sets;  // NAME=VALUE, applied in order
    std::string frames;  // a frame list ("1-100:4,200"); empty: the still, or every frame on disk
    int32_t downsample = 1;
    int32_t threads = 0;  // 0: as many as the process may run on
    bool matte = false;
    bool quiet = false;          // no progress at all
    bool verbose = false;        // say how long start-up, reading, keying and writing took
    bool skip_existing = false;  // leave frames whose output file is there
    // The image files: which part is keyed and in which encoding, what is written beside it.
    std::string part;                 // a part's name or index; empty: the first with R, G, B
    std::string key_space = "auto";   // stored, srgb, log or auto
    std::string matte_output;         // the matte as a file of its own, beside the image
    std::string matte_channel = "Y";  // the matte's channel name: Y or A
    std::string compression;          // empty: the input's
    std::string data_type;            // empty: the input's
    ImageLimits limits;
};

// Progress goes to log: a bar when it is a terminal, farm-readable lines otherwise.
void RunRender(const RenderOptions& options, std::FILE* log);

// Everything about a render that can be checked without rendering it: the names, the frame
// list, the path file, the parameters against the module's panel and the output's format.
// Returns the frames, in the order they would be rendered.
std::vector<int32_t> CheckRender(const RenderOptions& options);

// A render handed to Slurm as a job array (see slurm_submit.h): checked as render checks it,
// then its job script printed on out (dry_run) or submitted, with the job id on out.
struct SubmitOptions {
    RenderOptions render;                     // as parsed, for the checks
    std::vector<std::string> render_words;    // as typed after the command, for the job
    std::vector<std::string> global_options;  // as typed before it ("--module", "PATH")
    int32_t chunk = 10;
    bool dry_run = false;
    std::vector<std::string> sbatch_options;
};
void RunSubmitSlurm(const SubmitOptions& options, std::FILE* out, std::FILE* log);

// The panel, one row per declared parameter: index, qualified name, kind, default, range.
void RunParams(const std::string& module_path, bool as_json, std::FILE* out);

void RunAbout(const std::string& module_path, std::FILE* out);

// The program's version, then the module's as it reports it at global setup (a version word:
// "1.3.0 (release, build 0; version word 0x98600)") with its match name and interface version.
// The program's line is printed even when the module cannot be loaded (CliError).
void RunVersion(const std::string& module_path, std::FILE* out);
std::string ModuleVersionText(uint32_t version_word);

class EffectSession;
class ParamPanel;
// What "params --json" prints and "about" shows, for the other front ends.
std::string PanelAsJson(const ParamPanel& panel);
std::string AboutText(EffectSession& session);

}  // namespace halvex::cli
