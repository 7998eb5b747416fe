/*
 * Takes the parameter settings saved in a JSON path file and hands them on as "NAME=value" texts,
 * the form in which ParseAssignment reads a setting. Collecting the settings needs no panel, so
 * names and values are matched to real parameters only later, in ParseSavedAssignment. A document
 * without "params" simply yields no settings.
 */
#include "halvex/cli/path_file_params.h"

#include <nlohmann/json.hpp>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/path_files.h"
#include "halvex/cli/path_writer.h"

namespace halvex::cli {

std::vector<std::string> ParseJsonPathParams(std::string_view text, const std::string& label) {
    // The masks' reader has checked the syntax and the nesting already when this runs on a file;
    // an ordered document keeps the values in the order they were written.
    nlohmann::ordered_json document;
    try {
        // Called by the parser as it goes, so nesting that is too deep stops the parse instead of
        // building the whole document first.
        nlohmann::ordered_json::parser_callback_t limit_depth =
            [&](int depth, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json&) {
                if (depth > kMaxNesting)
                    throw BadInput(label + ": nested more than " + std::to_string(kMaxNesting) +
                                   " levels deep");
                return true;
            };
        document = nlohmann::ordered_json::parse(text.begin(), text.end(), limit_depth);
    } catch (const nlohmann::ordered_json::exception& error) {
        throw BadInput(label + ": not a JSON document: " + error.what());
    }
    std::vector<std::string> settings;
    // The contains test has to come before the lookup: operator[] on this non-const document would
    // insert a null "params".
    if (!document.is_object() || !document.contains("params")) return settings;
    const nlohmann::ordered_json& params = document["params"];
    if (!params.is_object())
        throw BadInput(label + ": params: expected an object of \"NAME\": value");
    for (const auto& [name, value] : params.items()) {
        const std::string where = label + ": params.\"" + name + "\"";
        // The name is joined to its value with "=", so a name holding one could not be told apart
        // from its value afterwards.
        if (name.empty() || name.find('=') != std::string::npos)
            throw BadInput(where + ": not a parameter name");
        std::string value_text;
        if (value.is_boolean()) {
            value_text = value.get<bool>() ? "on" : "off";
        } else if (value.is_number()) {
            // Integers pass through double too, which is exact up to 2^53. Null, arrays and
            // objects fall through to the error below.
            value_text = ShortestNumber(value.get<double>());
        } else if (value.is_string()) {
            value_text = value.get<std::string>();
        } else {
            throw BadInput(where + ": expected a number, true or false, or a text");
        }
        settings.push_back(name + "=" + value_text);
    }
    return settings;
}

// Goes by the contents alone: the first character that is not JSON white space must be "{". An SVG
// file, an empty file or a JSON array gives an empty list and no error.
std::vector<std::string> ReadPathFileParams(const std::string& path) {
    const std::string text = ReadPathFileText(path);
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '{') return ParseJsonPathParams(text, path);
        break;
    }
    return {};
}

ParamAssignment ParseSavedAssignment(const std::string& text, const std::string& label,
                                     const ParamPanel& panel) {
    try {
        return ParseAssignment(text, panel);
    } catch (const CliError& error) {
        // Keeps the error code and only puts the file's label in front, so the exit behaviour tied
        // to the code stays the same.
        throw CliError(error.code(), label + ": params: " + error.what());
    }
}

}  // namespace halvex::cli
