// How many threads a run may use. By default, as many as the process may really run on: its
// CPU affinity (as taskset or a farm scheduler sets it) and its cgroup's CPU quota (as a
// container or a systemd slice sets it), not the machine's core count; the image libraries'
// own thread pools are sized to match.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace halvex::cli {

inline constexpr int32_t kMostThreads = 1024;

// The CPUs of the process's affinity mask, lowered to its cgroup's CPU quota; at least 1.
int32_t UsableCpuCount();

// The tightest CPU quota on the way from the process's cgroup (its "0::" line of
// /proc/self/cgroup) up to the root of the cgroup v2 tree at cgroup_root, as whole CPUs
// (a quota of 1.5 CPUs gives 2); empty when no cpu.max there sets one.
std::optional<int32_t> CgroupCpuLimit(const std::filesystem::path& cgroup_root,
                                      std::string_view proc_self_cgroup);

// --threads as given: 0 for UsableCpuCount(), 1 .. kMostThreads as they stand. Throws
// CliError (bad input) naming the option (as the front end spells it) for anything else.
int32_t ThreadsFor(int32_t requested, std::string_view option = "--threads");

// OpenImageIO's pool (format conversions) and OpenEXR's (compression) get as many threads as
// keying; both otherwise size themselves to the machine's core count. They work while the
// keying threads wait, and the other way round.
void SizeImageLibraryPools(int32_t threads);

}  // namespace halvex::cli
