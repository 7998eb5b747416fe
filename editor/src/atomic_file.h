// Replacing a file so that it is either the old or the new text, never a part of one, even
// when the program is stopped or the machine fails in the middle.
#pragma once

#include <string>
#include <string_view>

namespace halvex::editor {

// Writes text to a new file beside path, flushes it to disk, renames it over path and flushes
// the folder. Throws cli::CliError (image error class: a file could not be written) naming
// path; on failure the temporary file is removed and path is left as it was.
void ReplaceFileAtomically(const std::string& path, std::string_view text);

}  // namespace halvex::editor
