#include "halvex/cli/render_checks.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "halvex/cli/cli_error.h"

namespace halvex::cli {
namespace {

namespace fs = std::filesystem;

// The same file, whether or not it exists yet: hard links and different spellings of one path
// included.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    if (fs::exists(a, error) && fs::exists(b, error)) return fs::equivalent(a, b, error);
    return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

std::string FolderOf(const std::string& file) {
    const fs::path folder = fs::path(file).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

void CheckFolder(const std::string& file) {
    const std::string folder = FolderOf(file);
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        throw ImageError(file + ": the folder " + folder +
                         (fs::exists(folder, error) ? " is not a folder" : " does not exist"));
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        throw ImageError(file + ": cannot write in " + folder + ": " + std::strerror(errno));
    }
}

std::vector<int32_t> MissingFrames(const FramePattern& pattern,
                                   const std::vector<int32_t>& frames) {
    std::vector<int32_t> missing;
    std::error_code error;
    for (int32_t frame : frames) {
        if (!fs::exists(pattern.FileOf(frame), error)) missing.push_back(frame);
    }
    return missing;
}

void CheckFramesThere(const FramePattern& pattern, const std::vector<int32_t>& frames,
                      std::string& faults) {
    const std::vector<int32_t> missing = MissingFrames(pattern, frames);
    if (missing.empty()) return;
    if (!faults.empty()) faults += "; ";
    if (!pattern.is_sequence()) {
        faults += pattern.text() + ": no such file";
    } else {
        faults += pattern.text() + ": " + std::string(missing.size() == 1 ? "frame " : "frames ") +
                  DescribeFrames(missing) + (missing.size() == 1 ? " is" : " are") +
                  " missing (of " + std::to_string(frames.size()) + ")";
    }
}

}  // namespace

std::string DescribeFrames(const std::vector<int32_t>& frames) {
    std::string text;
    for (std::size_t i = 0; i < frames.size();) {
        std::size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(frames[i]);
        if (j > i) text += "-" + std::to_string(frames[j]);
        i = j + 1;
    }
    return text;
}

void CheckRenderFiles(const RenderFiles& files, const std::vector<int32_t>& frames) {
    if (frames.empty()) return;
    const bool matte_output = !files.matte_output.text().empty();
    if (frames.size() > 1 && matte_output && !files.matte_output.is_sequence()) {
        throw BadInput(
            files.matte_output.text() +
            ": several frames need a frame number in the matte's name (e.g. matte.####.png)");
    }
    // Usage first: outputs that would overwrite an input, then outputs that can never be written.
    for (int32_t frame : frames) {
        std::vector<std::string> outputs = {files.output.FileOf(frame)};
        if (matte_output) outputs.push_back(files.matte_output.FileOf(frame));
        std::vector<std::string> inputs = {files.input.FileOf(frame)};
        if (!files.trimap.text().empty()) inputs.push_back(files.trimap.FileOf(frame));
        if (!files.paths_file.empty()) inputs.push_back(files.paths_file);
        for (const std::string& out : outputs) {
            for (const std::string& in : inputs) {
                if (SameFile(out, in)) {
                    throw BadInput(out + ": is also an input; choose another output name");
                }
            }
        }
        if (matte_output && SameFile(outputs[0], outputs[1])) {
            throw BadInput(outputs[1] +
                           ": the matte would overwrite the image; choose another name");
        }
    }
    CheckImageWritable(files.output.FileOf(frames.front()), files.output_options);
    if (matte_output) {
        CheckImageWritable(files.matte_output.FileOf(frames.front()), files.matte_options);
    }
    // Then what is missing, every file at once.
    std::string missing;
    CheckFramesThere(files.input, frames, missing);
    if (!files.trimap.text().empty()) CheckFramesThere(files.trimap, frames, missing);
    if (!missing.empty()) throw ImageError(missing);
    std::set<std::string> folders;
    for (int32_t frame : frames) {
        for (const FramePattern* pattern : {&files.output, &files.matte_output}) {
            if (pattern->text().empty()) continue;
            const std::string file = pattern->FileOf(frame);
            if (folders.insert(FolderOf(file)).second) CheckFolder(file);
        }
    }
}

}  // namespace halvex::cli
