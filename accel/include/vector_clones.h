// Host fast paths written as plain loops the compiler turns into vector code: on x86-64
// the AVX2 clone is picked at load time where the processor has it, the plain (SSE2)
// one elsewhere; on the board's processor there is one form, NEON, kept out of line as
// the clones are: GCC's vectoriser gives up on many such loops once they are inlined
// into a larger function there. All give the same bytes.
#ifndef VECTOR_CLONES_H
#define VECTOR_CLONES_H

// The thread checker's instrumentation cannot run in the load-time resolver that picks
// a clone, so its builds keep the plain code alone; the choice exists on x86-64 only.
#if defined(__SANITIZE_THREAD__)
#define VECTOR_CLONES
#elif !defined(__x86_64__)
#define VECTOR_CLONES __attribute__((noinline))
#else
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif

#endif
