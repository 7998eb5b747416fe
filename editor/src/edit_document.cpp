/*
 * Turns the text of a JSON path file into an EditDocument and back. Reading goes over the same
 * text for the masks, then the saved settings, then the "editor" object with a color and
 * visibility for each mask; writing hands all three to the path writer as one text. No state is
 * kept between calls, and looks that do not fit the masks end in cli::BadInput.
 */
#include "halvex/editor/edit_document.h"

#include <nlohmann/json.hpp>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/path_file_params.h"
#include "halvex/cli/path_files.h"

namespace halvex::editor {
namespace {

// Exactly '#' and six hex digits of either case: "#1aF09c" passes, "#fff" does not.
bool IsColor(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') return false;
    for (std::size_t i = 1; i < 7; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

std::vector<MaskLook> ReadLooks(std::string_view text, const std::string& label,
                                std::size_t mask_count) {
    // The path reader has parsed this text already, so syntax and nesting are known good.
    const nlohmann::json document = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    std::vector<MaskLook> looks;
    // With exceptions off, a failed parse gives a discarded value, which is no object and so also
    // ends here with no looks.
    if (!document.is_object() || !document.contains("editor")) return looks;
    const nlohmann::json& editor = document["editor"];
    const std::string where = label + ": editor.masks";
    if (!editor.is_object() || !editor.contains("masks") || !editor["masks"].is_array()) {
        throw cli::BadInput(
            label +
            ": editor: expected {\"masks\": [{\"color\": \"#rrggbb\", \"visible\": true}, ...]}");
    }
    const nlohmann::json& list = editor["masks"];
    // A look belongs to its mask by position alone, so 2 entries for 3 masks are refused.
    if (list.size() != mask_count) {
        throw cli::BadInput(where + ": " + std::to_string(list.size()) + " entries for " +
                            std::to_string(mask_count) + " masks");
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        const nlohmann::json& entry = list[i];
        const std::string at = where + "[" + std::to_string(i) + "]";
        MaskLook look;
        if (!entry.is_object()) throw cli::BadInput(at + ": expected an object");
        // A missing color or visible keeps MaskLook's default; a present one of the wrong type is
        // an error.
        if (entry.contains("color")) {
            if (!entry["color"].is_string() || !IsColor(entry["color"].get<std::string>())) {
                throw cli::BadInput(at + ".color: expected \"#rrggbb\"");
            }
            look.color = entry["color"].get<std::string>();
        }
        if (entry.contains("visible")) {
            if (!entry["visible"].is_boolean())
                throw cli::BadInput(at + ".visible: expected true or false");
            look.visible = entry["visible"].get<bool>();
        }
        looks.push_back(look);
    }
    return looks;
}

}  // namespace

EditDocument ParseEditDocument(std::string_view text, const std::string& label) {
    EditDocument document;
    document.masks = cli::ParseJsonPaths(text, label);
    document.settings = cli::ParseJsonPathParams(text, label);
    // Comes after the masks, whose count it checks against.
    document.looks = ReadLooks(text, label, document.masks.size());
    return document;
}

std::string EditDocumentText(const EditDocument& document) {
    std::vector<cli::SavedParam> params;
    for (const std::string& setting : document.settings) {
        // Splits at the first '=' only: "a=b=c" becomes "a" and "b=c".
        const std::size_t equals = setting.find('=');
        params.emplace_back(setting.substr(0, equals),
                            equals == std::string::npos ? "" : setting.substr(equals + 1));
    }
    std::string looks;
    // An empty list written out would be refused by ReadLooks as soon as the document has a mask.
    if (!document.looks.empty()) {
        nlohmann::json list = nlohmann::json::array();
        for (const MaskLook& look : document.looks)
            list.push_back({{"color", look.color}, {"visible", look.visible}});
        looks = nlohmann::json{{"masks", list}}.dump();
    }
    return cli::JsonPathsText(document.masks, params, "editor", looks);
}

}  // namespace halvex::editor
