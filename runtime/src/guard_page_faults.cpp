#include "guard_page_faults.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <mutex>

namespace halvex::runtime::detail {

namespace {

struct Watched {
    GuardedRegion region;
    // Formatted ahead, since the handler must not allocate.
    char owner[96];
};

// Leaked on purpose: a fault may come while static destructors run.
std::mutex& WatchMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::map<const uint8_t*, Watched>& WatchedRegions() {
    static auto* regions = new std::map<const uint8_t*, Watched>;
    return *regions;
}

struct sigaction previous_action;

// Another thread may be making or freeing a world right now; it holds the lock only briefly.
bool LockForHandler(std::unique_lock<std::mutex>& lock) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (lock.try_lock()) return true;
        sched_yield();
    }
    return false;
}

void ReportIfGuardPage(const uint8_t* address) {
    std::unique_lock lock(WatchMutex(), std::defer_lock);
    if (!LockForHandler(lock)) return;
    const auto& regions = WatchedRegions();
    auto above = regions.upper_bound(address);
    if (above == regions.begin()) return;
    const Watched& watched = std::prev(above)->second;
    const GuardedRegion& r = watched.region;
    char message[256];
    int length = 0;
    if (r.freed && address >= r.leading_guard_end && address < r.block_end) {
        length = std::snprintf(message, sizeof message,
                               "world guard: an access to the %s after it was freed, at byte "
                               "offset %td from its first pixel\n",
                               watched.owner, address - r.block_begin);
    } else if (address < r.leading_guard_end) {
        length = std::snprintf(message, sizeof message,
                               "world guard: an access outside the %s hit the guard page at "
                               "byte offset -%td from its first pixel\n",
                               watched.owner, r.block_begin - address);
    } else if (address >= r.block_end && address < r.end) {
        length = std::snprintf(message, sizeof message,
                               "world guard: an access outside the %s hit the guard page at "
                               "byte offset %td past the end of its last row\n",
                               watched.owner, address - r.block_end);
    }
    if (length > 0) {
        [[maybe_unused]] const ssize_t written =
            write(STDERR_FILENO, message, static_cast<std::size_t>(length));
    }
}

void OnSegmentationFault(int, siginfo_t* info, void*) {
    ReportIfGuardPage(static_cast<const uint8_t*>(info->si_addr));
    // Returning runs the faulting access again, now under whatever handled it before us.
    sigaction(SIGSEGV, &previous_action, nullptr);
}

void InstallHandler() {
    struct sigaction action {};
    action.sa_sigaction = OnSegmentationFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &previous_action);
}

}  // namespace

void WatchGuardPages(const GuardedRegion& region, const std::string& owner) {
    static std::once_flag installed;
    std::call_once(installed, InstallHandler);
    Watched watched{region, {}};
    std::snprintf(watched.owner, sizeof watched.owner, "%s", owner.c_str());
    std::lock_guard lock(WatchMutex());
    WatchedRegions().insert_or_assign(region.begin, watched);
}

void ForgetGuardPages(const uint8_t* begin) {
    std::lock_guard lock(WatchMutex());
    WatchedRegions().erase(begin);
}

}  // namespace halvex::runtime::detail
