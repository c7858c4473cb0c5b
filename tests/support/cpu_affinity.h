// Running a program on a given number of cores: the calling thread's affinity is
// narrowed while it starts the program, which keeps that mask (as under taskset).
#ifndef TESTS_SUPPORT_CPU_AFFINITY_H
#define TESTS_SUPPORT_CPU_AFFINITY_H

#include <sched.h>

#include <stdexcept>
#include <utility>

namespace testsupport {

// Cores the calling thread may run on.
inline int allowed_cpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) throw std::runtime_error("sched_getaffinity failed");
  return CPU_COUNT(&set);
}

// Calls `start` with the calling thread limited to the first `cpus` of its cores, and
// returns what it returns; the mask is restored after.
template <typename Start>
auto on_cpus(int cpus, Start &&start) {
  cpu_set_t all, some;
  if (sched_getaffinity(0, sizeof all, &all) != 0) throw std::runtime_error("sched_getaffinity failed");
  CPU_ZERO(&some);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; cpu++)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &some);
      taken++;
    }
  if (sched_setaffinity(0, sizeof some, &some) != 0) throw std::runtime_error("sched_setaffinity failed");
  struct Restore {
    cpu_set_t *mask;
    ~Restore() { sched_setaffinity(0, sizeof *mask, mask); }
  } restore{&all};
  return std::forward<Start>(start)();
}

}  // namespace testsupport

#endif
