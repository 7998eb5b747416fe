// halvex-key edit PLATE [--paths FILE] [--frames A-B] [--port N]: serves the editor on
// 127.0.0.1, prints the address to open and serves until Ctrl+C (SIGINT) or SIGTERM ends the
// program.
#pragma once

#include <cstdio>

#include "halvex/cli/cli_error.h"
#include "halvex/editor/edit_server.h"

namespace halvex::editor {

// Throws cli::CliError for what cannot start (module, plate, path file, port).
void RunEdit(const EditOptions& options, std::FILE* out);

}  // namespace halvex::editor
