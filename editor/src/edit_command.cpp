#include "halvex/editor/edit_command.h"

#include "halvex/cli/thread_budget.h"

namespace halvex::editor {

// Ctrl+C and SIGTERM end the program through the command line's own signal thread, which
// removes a save still being written; the file saved last stays as it was.
void RunEdit(const EditOptions& options, std::FILE* out) {
    // Before any image library call, as render sizes them.
    cli::SizeImageLibraryPools(cli::ThreadsFor(options.threads));
    EditServer server(options);
    server.Bind();
    std::fprintf(out, "halvex-key edit: open %s\n", server.url().c_str());
    std::fprintf(out, "halvex-key edit: serving %s on 127.0.0.1 only; Ctrl+C stops\n",
                 options.plate.c_str());
    std::fflush(out);
    if (!server.Serve())
        throw cli::BadInput("the editor's server stopped: it could not accept connections");
}

}  // namespace halvex::editor
