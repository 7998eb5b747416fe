// The passes' inner loops are plain loops over contiguous memory that the compiler vectorises.
// The baseline x86-64 instruction set has no 32-bit vector multiply, so GCC also compiles each
// of them for AVX2 and for AVX-512 (x86-64-v4, twice the lanes: the smoothing ran in two
// thirds of the time on such a processor), and the loader picks the clone the processor can
// run. All clones do the same integer (and plain, never fused, double) arithmetic, so they
// give the same bytes.
// Other compilers (clang cannot clone templates) and other processors get the one baseline
// version. So do ThreadSanitizer's builds: the loader picks a clone of a template shared
// between files while it relocates the program, before the sanitizer is set up, and the code
// that picks it is instrumented.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(__SANITIZE_THREAD__)
#define HALVEX_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define HALVEX_VECTOR_CLONES
#endif
