// The one host every benchmark of a run works on, with the thread count of the run.
//
// A run measures one thread count, so that every figure of it, the frame copy included, is
// taken on the same number of threads: `--threads=N` on the command line (0 or absent: every
// core) sets it before the first benchmark asks for the host.
#pragma once

#include <cstdint>

#include "halvex/runtime/host.h"

namespace halvex::bench {

// Removes --threads=N from argv (so that the benchmark library never sees it) and remembers
// N. Returns false, with a message on stderr, for a value that is not a whole number >= 0.
bool TakeThreadsFlag(int& argc, char** argv);

// The threads the run asked for: 0 means every core.
int32_t RequestedThreads();

// The run's host, made on first use with RequestedThreads() threads and contiguous rows, as
// the command-line host makes its worlds.
runtime::Host& BenchHost();

}  // namespace halvex::bench
