// How much memory the benchmarks' "cold" buffers span, so that what a pass reads comes
// from memory and not from a cache: measured on the machine, once per run. A 4 MiB copy
// (a step's frame-store read) rotates through pools that double from 16 MiB until a copy
// is no slower than at half the pool, twice in a row (one step alone may be another
// process's noise); the cold buffers span twice that pool. The reported last-level cache
// is not used: on some processors it is the sum of caches no one core reaches whole, on
// others a copy keeps slowing down well past it.
#ifndef BENCH_SUPPORT_COLD_POOL_H
#define BENCH_SUPPORT_COLD_POOL_H

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

struct ColdPool {
  std::size_t bytes;
  std::string how;  // what the size rests on, for the bench output
};

namespace detail {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kCopyBytes = 4 * kMiB;
constexpr std::size_t kFirstPool = 16 * kMiB, kLastPool = 1024 * kMiB;
constexpr double kStillSlowing = 1.05;  // a copy at least 5 % slower than at half the pool

// Milliseconds per 4 MiB copy out of a pool of `bytes`, the copies taking its chunks in
// turn: the least of three passes' medians, so that another process's burst does not
// count.
inline double copy_ms(std::size_t bytes) {
  std::vector<unsigned char> pool(bytes, 1);
  const std::size_t chunks = bytes / kCopyBytes;
  double best = 1e30;
  for (int pass = 0; pass < 3; pass++) {
    std::vector<double> ms;
    for (std::size_t i = 0; i < std::max<std::size_t>(chunks, 8); i++) {
      // From one chunk to the one half the pool away: read and written memory both cold.
      unsigned char *from = pool.data() + (i % chunks) * kCopyBytes;
      unsigned char *to = pool.data() + ((i + chunks / 2) % chunks) * kCopyBytes;
      const auto start = std::chrono::steady_clock::now();
      std::memcpy(to, from, kCopyBytes);
      asm volatile("" : : "r"(to) : "memory");
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    best = std::min(best, ms[ms.size() / 2]);
  }
  return best;
}

inline std::string mib(std::size_t bytes) { return std::to_string(bytes / kMiB) + " MiB"; }

inline ColdPool measure_cold_pool() {
  const long llc = sysconf(_SC_LEVEL3_CACHE_SIZE);
  const std::string reported = llc > 0
                                   ? "the reported last-level cache is " + mib(static_cast<std::size_t>(llc))
                                   : "no last-level cache reported";
  std::vector<std::size_t> pools;
  std::vector<double> ms;
  char figures[200];
  for (std::size_t pool = kFirstPool; pool <= kLastPool; pool *= 2) {
    pools.push_back(pool);
    ms.push_back(copy_ms(pool));
    // Two doublings in a row no slower than the pool before them.
    const std::size_t n = ms.size();
    if (n >= 3 && ms[n - 2] < ms[n - 3] * kStillSlowing && ms[n - 1] < ms[n - 3] * kStillSlowing) {
      snprintf(figures, sizeof figures, "%.3f, %.3f and %.3f ms per 4 MiB copy at %s, %s and %s", ms[n - 3],
               ms[n - 2], ms[n - 1], mib(pools[n - 3]).c_str(), mib(pools[n - 2]).c_str(), mib(pool).c_str());
      return {pool, "measured: a copy stops getting slower at " + mib(pools[n - 2]) + " (" + figures +
                        "), twice that; " + reported};
    }
  }
  snprintf(figures, sizeof figures, "%.3f ms per 4 MiB copy", ms.back());
  return {kLastPool, "measured: a copy still gets slower at " + mib(kLastPool) + ", the most tried (" +
                         figures + "); " + reported};
}

}  // namespace detail

inline const ColdPool &cold_pool() {
  static const ColdPool pool = detail::measure_cold_pool();
  return pool;
}

// How many buffer sets of `set_bytes` a pass takes in turn so that together they span the
// cold pool.
inline int cold_sets(std::size_t set_bytes) {
  return static_cast<int>((cold_pool().bytes + set_bytes - 1) / set_bytes);
}

// The line each benchmark prints with its cold rows.
inline void print_cold_pool() {
  printf("cold buffers: %s pool, %s\n", detail::mib(cold_pool().bytes).c_str(), cold_pool().how.c_str());
}

}  // namespace bench

#endif
