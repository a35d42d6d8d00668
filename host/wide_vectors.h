#pragma once
// TS_WIDE_VECTORS gives a function that holds vector loops (the blend, the rigid
// decomposition, bulk index copies and bit counts) a second version for processors with
// 256-bit vectors, chosen once when the library loads. Lane for lane the arithmetic is the
// same, without fused multiply-adds (the floating-point files are built with
// -ffp-contract=off), so no result depends on the processor.
// GCC only, and not under the sanitizers, whose runtimes start after the choice is made.

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define TS_WIDE_VECTORS __attribute__((target_clones("arch=haswell", "default")))
#else
#define TS_WIDE_VECTORS
#endif
