#include "halvex/editor/edit_command.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace halvex::editor {

void RunEdit(const EditOptions& options, std::FILE* out) {
    // Ctrl+C and SIGTERM go to one watcher thread, never into a render or a save: every thread
    // started from here on inherits the blocked mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stop_signals, &previous);
    struct RestoreMask {
        sigset_t mask;
        ~RestoreMask() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{previous};

    EditServer server(options);
    server.Bind();
    std::thread watcher([&] {
        int signal_number = 0;
        sigwait(&stop_signals, &signal_number);
        server.Stop();
    });
    std::fprintf(out, "halvex-key edit: open %s\n", server.url().c_str());
    std::fprintf(out, "halvex-key edit: serving %s on 127.0.0.1 only; Ctrl+C stops\n",
                 options.plate.c_str());
    std::fflush(out);
    const bool served = server.Serve();
    // Serve returns on a signal, or when listening failed: wake the watcher either way.
    pthread_kill(watcher.native_handle(), SIGTERM);
    watcher.join();
    if (served) {
        std::fprintf(out, "halvex-key edit: stopped\n");
        std::fflush(out);
    }
}

}  // namespace halvex::editor
