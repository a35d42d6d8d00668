#pragma once
// TS_WIDE_VECTORS gives a function that holds vector loops (the blend, the rigid
// decomposition, bulk index checks and bit counts) versions for processors with 512-bit and
// with 256-bit vectors, chosen once when the library loads: a block of sixteen lanes is then
// one or two registers a value, and these loops are bound by their instructions, not their
// memory. The choice is by feature level (x86-64-v4: AVX-512; x86-64-v3: AVX2 and its
// peers), not by processor model: an "arch=<model>" clone is taken only on that vendor's
// models, so other processors with the same vectors would get the narrow version. Lane for
// lane the arithmetic is the same, without fused multiply-adds (the floating-point files are
// built with -ffp-contract=off), so no result depends on the processor.
// GCC only, and not under the sanitizers, whose runtimes start after the choice is made.

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define TS_WIDE_VECTORS __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define TS_WIDE_VECTORS
#endif
