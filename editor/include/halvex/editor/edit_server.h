// The server behind `halvex-key edit`: the page's files, the plate's frames, renders through
// the runtime on one effect instance, and saves to the one path file named at start. It
// listens on 127.0.0.1 only and answers only requests that pass the AccessGuard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "halvex/cli/image_limits.h"

namespace halvex::editor {

// Request bodies are documents: as large as a path file may be.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;

struct EditOptions {
    std::string module_path;
    std::string plate;       // a still or a sequence pattern (plate.####.exr)
    std::string paths_file;  // read at start when it exists; the only file the server writes
    std::string
        frames;    // a frame list as render takes it; empty: the still, or every frame on disk
    int port = 0;  // 0: any free port
    int32_t threads = 0;  // 0: as many as the process may run on, as for render
    // How the frames are read, as render's options of the same names read them.
    std::string part;                // a part's name or index; empty: the first with R, G, B
    std::string key_space = "auto";  // stored, srgb, log or auto
    cli::ImageLimits limits;
    std::size_t max_body_bytes = kMaxBodyBytes;
};

class EditServer {
public:
    // Loads the module, reads the first frame and the path file. Throws cli::CliError.
    explicit EditServer(const EditOptions& options);
    ~EditServer();
    EditServer(const EditServer&) = delete;
    EditServer& operator=(const EditServer&) = delete;

    // Binds 127.0.0.1 and returns the port. Throws cli::CliError when it cannot.
    int Bind();
    // Serves until Stop(); returns false when the server could not run.
    bool Serve();
    // From any thread, a signal watcher included; requests under way finish first.
    void Stop();

    // http://127.0.0.1:PORT/?token=..., valid after Bind().
    std::string url() const;
    const std::string& token() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace halvex::editor
