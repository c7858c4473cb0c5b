// Host fast paths written as plain loops the compiler turns into vector code: the
// AVX2 clone is picked at load time where the processor has it, the plain (SSE2)
// one elsewhere. Both give the same bytes.
#ifndef VECTOR_CLONES_H
#define VECTOR_CLONES_H

// The thread checker's instrumentation cannot run in the load-time resolver that picks
// a clone, so its builds keep the plain code alone.
#if defined(__SANITIZE_THREAD__)
#define VECTOR_CLONES
#else
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif

#endif
