// The editor's request reader on any text, as a page (or anything else that reaches the
// server) may send it: it refuses with a bad-input error, or yields a document whose saved
// form reads back to the same masks, values and looks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "halvex/cli/cli_error.h"
#include "halvex/editor/edit_document.h"
#include "mask_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    halvex::editor::EditDocument document;
    try {
        document = halvex::editor::ParseEditDocument(text, "fuzzed request");
    } catch (const halvex::cli::CliError& refused) {
        HALVEX_FUZZ_CHECK(refused.code() == halvex::cli::ExitCode::kBadInput,
                          "a request refused with another exit code than bad input");
        return 0;
    }
    halvex::fuzz::CheckMasks(document.masks);
    const std::string saved = halvex::editor::EditDocumentText(document);
    halvex::editor::EditDocument again;
    try {
        again = halvex::editor::ParseEditDocument(saved, "saved");
    } catch (const halvex::cli::CliError& refused) {
        HALVEX_FUZZ_CHECK(false, "an accepted request saves a file that is refused");
    }
    HALVEX_FUZZ_CHECK(again.masks.size() == document.masks.size(), "a save loses or adds masks");
    HALVEX_FUZZ_CHECK(again.settings == document.settings, "a save changes the panel's values");
    HALVEX_FUZZ_CHECK(again.looks.size() == document.looks.size(), "a save loses the masks' looks");
    for (std::size_t m = 0; m < again.masks.size(); ++m) {
        HALVEX_FUZZ_CHECK(again.masks[m].name == document.masks[m].name, "a save renames a mask");
        HALVEX_FUZZ_CHECK(again.masks[m].keys.size() == document.masks[m].keys.size(),
                          "a save changes a mask's keys");
    }
    return 0;
}
