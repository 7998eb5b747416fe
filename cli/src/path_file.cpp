#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/path_files.h"

namespace halvex::cli {
namespace {

std::string LowerExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::string ReadWholeFile(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) throw BadInput(path + ": no such file");
    if (std::filesystem::is_directory(path, error)) throw BadInput(path + ": is a folder, not a path file");
    const auto size = std::filesystem::file_size(path, error);
    if (error) throw BadInput(path + ": " + error.message());
    if (size > kMaxPathFileBytes) {
        throw BadInput(path + ": " + std::to_string(size) + " bytes is more than a path file may hold (" +
                       std::to_string(kMaxPathFileBytes) + ")");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BadInput(path + ": cannot be opened");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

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

std::vector<runtime::Mask> ReadPathFile(const std::string& path) {
    const std::string text = ReadWholeFile(path);
    const std::string extension = LowerExtension(path);
    if (extension == ".json") return ParseJsonPaths(text, path);
    if (extension == ".svg") return ParseSvgPaths(text, path);
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (c == '{') return ParseJsonPaths(text, path);
        if (c == '<') return ParseSvgPaths(text, path);
        break;
    }
    throw BadInput(path + ": neither a JSON nor an SVG path file (name it .json or .svg)");
}

}  // namespace halvex::cli
