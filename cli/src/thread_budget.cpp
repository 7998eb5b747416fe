/*
 * Decides how many threads to run. An explicit request within range is taken as it is, and 0 asks
 * for the smaller of the CPUs in the affinity mask and the cgroup quota. The quota is the tightest
 * one found from the cgroup root down to the process's own group, because a parent's limit also
 * binds its children. A quota that can't be read sets no limit, while an unreadable affinity mask
 * counts as one CPU.
 */
#include "halvex/cli/thread_budget.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

#include "halvex/cli/cli_error.h"

namespace halvex::cli {
namespace {

int32_t AffinityCpuCount() {
    // Sized for machines of up to 32768 CPUs; the fixed cpu_set_t holds only 1024.
    constexpr int kMostCpus = 32768;
    cpu_set_t* set = CPU_ALLOC(kMostCpus);
    if (set == nullptr) return 1;
    const std::size_t size = CPU_ALLOC_SIZE(kMostCpus);
    // CPU_ALLOC doesn't promise cleared memory, so the set is emptied first.
    CPU_ZERO_S(size, set);
    int count = 0;
    if (sched_getaffinity(0, size, set) == 0) count = CPU_COUNT_S(size, set);
    CPU_FREE(set);
    return std::max(count, 1);
}

// A file that can't be opened gives an empty string, which CpusOfQuota takes as no limit.
std::string FirstLineOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// "200000 100000" (quota and period in microseconds) as whole CPUs; "max ..." sets none.
std::optional<int32_t> CpusOfQuota(const std::string& cpu_max) {
    std::istringstream words(cpu_max);
    std::string quota_text;
    int64_t period = 0;
    if (!(words >> quota_text >> period) || period <= 0) return std::nullopt;
    int64_t quota = 0;
    const auto [end, error] =
        std::from_chars(quota_text.data(), quota_text.data() + quota_text.size(), quota);
    // Requiring the whole word to be consumed rejects text such as "100x" as well as "max".
    if (error != std::errc() || end != quota_text.data() + quota_text.size() || quota <= 0)
        return std::nullopt;
    // Rounds up, so "150000 100000" gives 2 and "50000 100000" gives 1. The clamp works in 64
    // bits, before the cast could cut off a large value.
    return static_cast<int32_t>(
        std::clamp<int64_t>((quota + period - 1) / period, 1, kMostThreads));
}

}  // namespace

std::optional<int32_t> CgroupCpuLimit(const std::filesystem::path& cgroup_root,
                                      std::string_view proc_self_cgroup) {
    std::istringstream lines{std::string(proc_self_cgroup)};
    std::string relative;
    for (std::string line; std::getline(lines, line);) {
        // Only the cgroup v2 entry begins with "0::"; "0::/a/b" leaves "/a/b".
        if (line.rfind("0::", 0) == 0) relative = line.substr(3);
    }
    if (relative.empty() || relative.front() != '/') return std::nullopt;
    std::optional<int32_t> limit;
    const auto consider = [&](const std::filesystem::path& folder) {
        if (const std::optional<int32_t> cpus = CpusOfQuota(FirstLineOf(folder / "cpu.max"))) {
            limit = limit ? std::min(*limit, *cpus) : *cpus;
        }
    };
    std::filesystem::path folder = cgroup_root;
    consider(folder);
    // relative_path drops the leading slash; appending "/" as a part would replace cgroup_root
    // instead of extending it.
    for (const std::filesystem::path& part : std::filesystem::path(relative).relative_path()) {
        // Following ".." could lead out of cgroup_root, so limits already found are dropped too.
        if (part == "..") return std::nullopt;
        folder /= part;
        consider(folder);
    }
    return limit;
}

int32_t UsableCpuCount() {
    int32_t cpus = AffinityCpuCount();
    std::ifstream in("/proc/self/cgroup");
    std::ostringstream text;
    text << in.rdbuf();
    if (const std::optional<int32_t> quota = CgroupCpuLimit("/sys/fs/cgroup", text.str()))
        cpus = std::min(cpus, *quota);
    return cpus;
}

int32_t ThreadsFor(int32_t requested, std::string_view option) {
    if (requested == 0) return UsableCpuCount();
    if (requested < 0 || requested > kMostThreads) {
        throw BadInput(std::string(option) + " " + std::to_string(requested) + ": expected 1 .. " +
                       std::to_string(kMostThreads) +
                       ", or 0 for as many as this process may run on (" +
                       std::to_string(UsableCpuCount()) + " here)");
    }
    return requested;
}

}  // namespace halvex::cli
