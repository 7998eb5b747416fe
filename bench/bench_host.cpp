#include "bench_host.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace halvex::bench {
namespace {

int32_t requested_threads = 0;

}  // namespace

bool TakeThreadsFlag(int& argc, char** argv) {
    constexpr std::string_view kFlag = "--threads=";
    int kept = 1;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.substr(0, kFlag.size()) != kFlag) {
            argv[kept++] = argv[i];
            continue;
        }
        const std::string_view value = argument.substr(kFlag.size());
        int32_t threads = -1;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), threads);
        if (error != std::errc{} || end != value.data() + value.size() || threads < 0) {
            std::fprintf(stderr, "bench: --threads takes a whole number >= 0 (0: every core)\n");
            ok = false;
            continue;
        }
        requested_threads = threads;
    }
    argc = kept;
    argv[argc] = nullptr;
    return ok;
}

int32_t RequestedThreads() { return requested_threads; }

runtime::Host& BenchHost() {
    static runtime::Host host({.threads = requested_threads, .row_padding_bytes = 0});
    return host;
}

}  // namespace halvex::bench
