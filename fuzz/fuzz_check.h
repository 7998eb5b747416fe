// A broken promise of the code under test, in the fuzzers and in their replays alike: say what
// and abort, so that libFuzzer keeps the input as a crash and a replay fails its test.
#pragma once

#include <cstdio>
#include <cstdlib>

#define HALVEX_FUZZ_CHECK(condition, what)                                                  \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            std::fprintf(stderr, "%s:%d: %s (%s)\n", __FILE__, __LINE__, what, #condition); \
            std::abort();                                                                   \
        }                                                                                   \
    } while (false)
