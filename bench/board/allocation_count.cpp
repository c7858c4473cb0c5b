#include <errno.h>
#include <stdlib.h>

#include <atomic>
#include <cstddef>

#include "board_bench.h"

// Every allocation of the process is counted, on any thread: the C library's allocator
// under wrappers of its entry points. The sanitizers bring allocators of their own.
#ifndef SANITIZED_BUILD
namespace boardbench {
std::atomic<long> g_allocations{0}, g_allocated_bytes{0};
const bool kCountsAllocations = true;
}  // namespace boardbench
namespace {
void counted(size_t n) {
  boardbench::g_allocations.fetch_add(1, std::memory_order_relaxed);
  boardbench::g_allocated_bytes.fetch_add(static_cast<long>(n), std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void *malloc(size_t n) {
  counted(n);
  return __libc_malloc(n);
}
void *calloc(size_t n, size_t size) {
  counted(n * size);
  return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n) {
  counted(n);
  return __libc_realloc(p, n);
}
void *memalign(size_t alignment, size_t n) {
  counted(n);
  return __libc_memalign(alignment, n);
}
void *aligned_alloc(size_t alignment, size_t n) {
  counted(n);
  return __libc_memalign(alignment, n);
}
int posix_memalign(void **p, size_t alignment, size_t n) {
  if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) return EINVAL;
  counted(n);
  *p = __libc_memalign(alignment, n);
  return *p || n == 0 ? 0 : ENOMEM;
}
}
#else
namespace boardbench {
std::atomic<long> g_allocations{0}, g_allocated_bytes{0};
const bool kCountsAllocations = false;
}  // namespace boardbench
#endif
