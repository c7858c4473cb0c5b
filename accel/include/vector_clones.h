// Host fast paths written as plain loops the compiler turns into vector code: on x86-64
// the AVX2 clone is picked at load time where the processor has it, the plain (SSE2)
// one elsewhere; on the board's processor there is one form, NEON. All give the same
// bytes.
#ifndef VECTOR_CLONES_H
#define VECTOR_CLONES_H

// The thread checker's instrumentation cannot run in the load-time resolver that picks
// a clone, so its builds keep the plain code alone; the choice exists on x86-64 only.
#if defined(__SANITIZE_THREAD__) || !defined(__x86_64__)
#define VECTOR_CLONES
#else
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif

#endif
