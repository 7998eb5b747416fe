/*
 * Loads path files, JSON or SVG, and turns them into masks. The text is read whole after a size
 * check, its format is settled from the label's extension or else from its first visible
 * character, and the matching parser takes over. JSON masks do not depend on the plate and are
 * parsed once; SVG masks do, so a PathFile keeps the SVG text and parses it again for each new
 * plate size, caching the result.
 */
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/path_files.h"

namespace halvex::cli {
namespace {

// Includes the dot, so "Logo.SVG" gives ".svg"; a name without an extension gives an empty string.
// The cast to unsigned char is needed because tolower is undefined for negative char values.
std::string LowerExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

enum class Format { kJson, kSvg };

// A known extension wins over the contents, even if they disagree. Otherwise the first character
// that is not white space decides, and empty text or any other character ends in BadInput.
Format FormatOf(const std::string& text, const std::string& label) {
    const std::string extension = LowerExtension(label);
    if (extension == ".json") return Format::kJson;
    if (extension == ".svg") return Format::kSvg;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (c == '{') return Format::kJson;
        if (c == '<') return Format::kSvg;
        break;
    }
    throw BadInput(label + ": neither a JSON nor an SVG path file (name it .json or .svg)");
}

}  // namespace

std::string ReadPathFileText(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) throw BadInput(path + ": no such file");
    if (std::filesystem::is_directory(path, error))
        throw BadInput(path + ": is a folder, not a path file");
    // Asking for the size before opening keeps an oversized file out of memory. A file of exactly
    // kMaxPathFileBytes still passes.
    const auto size = std::filesystem::file_size(path, error);
    if (error) throw BadInput(path + ": " + error.message());
    if (size > kMaxPathFileBytes) {
        throw BadInput(path + ": " + std::to_string(size) +
                       " bytes is more than a path file may hold (" +
                       std::to_string(kMaxPathFileBytes) + ")");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BadInput(path + ": cannot be opened");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string LineAndColumn(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::vector<runtime::Mask> ReadPathFile(const std::string& path, PlateSize plate,
                                        std::vector<std::string>* notes) {
    const std::string text = ReadPathFileText(path);
    // Neither the plate nor notes is touched for a JSON file.
    if (FormatOf(text, path) == Format::kJson) return ParseJsonPaths(text, path);
    return ParseSvgPaths(text, path, plate, notes);
}

PathFile PathFile::Read(const std::string& path) { return FromText(ReadPathFileText(path), path); }

PathFile PathFile::FromText(std::string text, const std::string& label) {
    PathFile file;
    file.label_ = label;
    if (FormatOf(text, label) == Format::kJson) {
        file.kind_ = Kind::kJson;
        file.json_masks_ = ParseJsonPaths(text, label);
        return file;
    }
    file.kind_ = Kind::kSvg;
    // Everything but the mapping onto a plate is checked now, on the smallest plate: mapping
    // onto a larger one only scales coordinates up.
    ParseSvgPaths(text, label, {1, 1});
    file.text_ = std::move(text);
    return file;
}

// The reference points into this object, so it must not outlive it. A first call for an SVG plate
// size changes svg_masks_ and notes_.
const std::vector<runtime::Mask>& PathFile::MasksOn(PlateSize plate) {
    if (kind_ == Kind::kJson) return json_masks_;
    auto found = svg_masks_.find(plate);
    if (found != svg_masks_.end()) return found->second;
    std::vector<std::string> notes;
    std::vector<runtime::Mask> masks = ParseSvgPaths(text_, label_, plate, &notes);
    // Parsing the same text for another plate can raise the same notes again; each distinct one is
    // kept once.
    for (std::string& note : notes) {
        if (std::find(notes_.begin(), notes_.end(), note) == notes_.end())
            notes_.push_back(std::move(note));
    }
    return svg_masks_.emplace(plate, std::move(masks)).first->second;
}

}  // namespace halvex::cli
