// What the page sends: its masks and panel values, in the JSON path file format that render
// reads (the "masks" and "params" objects), plus the page's own look of each mask under
// "editor". The same reader checks a request, and what it accepts is what a save writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "halvex/cli/path_writer.h"
#include "halvex/runtime/mask.h"

namespace halvex::editor {

struct MaskLook {
    std::string color = "#ff4d4d";  // #rrggbb
    bool visible = true;
};

struct EditDocument {
    std::vector<runtime::Mask> masks;
    std::vector<std::string> settings;  // "NAME=VALUE" as --set takes them, in order
    std::vector<MaskLook> looks;        // one per mask when the document gave them, else empty
};

// Throws cli::CliError (bad input) with a message that says where the document is wrong.
EditDocument ParseEditDocument(std::string_view text, const std::string& label = "the request");

// The document as a path file: JsonPathsText with the looks under "editor".
std::string EditDocumentText(const EditDocument& document);

}  // namespace halvex::editor
