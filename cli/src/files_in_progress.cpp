#include "halvex/cli/files_in_progress.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "halvex/cli/cli_error.h"

namespace halvex::cli {
namespace {

// How long a signal waits for the writes under way to come back to their files.
constexpr std::chrono::seconds kLongestWait{10};

struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> files;
    int stopping_signal = 0;  // non-zero once a signal came
};

// Never destroyed: the signal thread may still use it while the program exits.
Registry& TheRegistry() {
    static Registry* const registry = new Registry;
    return *registry;
}

[[noreturn]] void EndBySignal(int signal_number) {
    const char* name = signal_number == SIGINT    ? "SIGINT"
                       : signal_number == SIGTERM ? "SIGTERM"
                                                  : "a signal";
    char message[160];
    const int length =
        std::snprintf(message, sizeof message,
                      "\nhalvex-key: stopped by %s; the frames finished are kept, the one in "
                      "progress is not written\n",
                      name);
    if (length > 0) {
        [[maybe_unused]] const ssize_t ignored =
            ::write(STDERR_FILENO, message, static_cast<std::size_t>(length));
    }
    ::signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal_number);
    ::_exit(128 + signal_number);
}

// The thread that ends the program waits for it here.
[[noreturn]] void WaitForTheEnd(std::unique_lock<std::mutex>& lock) {
    Registry& registry = TheRegistry();
    while (true) registry.changed.wait(lock);
}

// Takes the file out of the registry after it was renamed or removed; when the program is
// stopping and it was the last, ends the program.
void Forget(Registry& registry, std::unique_lock<std::mutex>& lock, const std::string& file) {
    const auto at = std::find(registry.files.begin(), registry.files.end(), file);
    if (at != registry.files.end()) registry.files.erase(at);
    registry.changed.notify_all();
    if (registry.stopping_signal != 0) {
        if (registry.files.empty()) EndBySignal(registry.stopping_signal);
        WaitForTheEnd(lock);
    }
}

void TakeSignals(sigset_t signals) {
    int signal_number = 0;
    while (sigwait(&signals, &signal_number) != 0) {
    }
    Registry& registry = TheRegistry();
    std::unique_lock<std::mutex> lock(registry.mutex);
    registry.stopping_signal = signal_number;
    // Most writes are well under way: their files go now, whatever happens next.
    for (const std::string& file : registry.files) ::unlink(file.c_str());
    registry.changed.wait_for(lock, kLongestWait, [&] { return registry.files.empty(); });
    for (const std::string& file : registry.files) ::unlink(file.c_str());
    EndBySignal(signal_number);
}

}  // namespace

FileInProgress::FileInProgress(std::string temporary) : temporary_(std::move(temporary)) {
    Registry& registry = TheRegistry();
    std::unique_lock<std::mutex> lock(registry.mutex);
    if (registry.stopping_signal != 0) WaitForTheEnd(lock);
    registry.files.push_back(temporary_);
}

FileInProgress::~FileInProgress() {
    if (done_) return;
    Registry& registry = TheRegistry();
    std::unique_lock<std::mutex> lock(registry.mutex);
    ::unlink(temporary_.c_str());
    Forget(registry, lock, temporary_);
}

void FileInProgress::CommitAs(const std::string& target) {
    Registry& registry = TheRegistry();
    std::unique_lock<std::mutex> lock(registry.mutex);
    done_ = true;
    if (registry.stopping_signal != 0) {
        ::unlink(temporary_.c_str());
        Forget(registry, lock, temporary_);
    }
    const bool renamed = std::rename(temporary_.c_str(), target.c_str()) == 0;
    const int error = errno;
    if (!renamed) ::unlink(temporary_.c_str());
    Forget(registry, lock, temporary_);
    if (!renamed)
        throw ImageError(target + ": " + std::error_code(error, std::generic_category()).message());
}

void StopOnSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        sigset_t signals;
        sigemptyset(&signals);
        int taken = 0;
        for (const int signal_number : {SIGINT, SIGTERM}) {
            // A signal ignored on entry stays ignored, as for a command started in the background.
            struct sigaction current {};
            if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
                continue;
            sigaddset(&signals, signal_number);
            ++taken;
        }
        if (taken == 0) return;
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        std::thread(TakeSignals, signals).detach();
    });
}

}  // namespace halvex::cli
