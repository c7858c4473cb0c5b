// Time for tests that wait on a program: a monotonic clock and a short pause between
// looks, so that every wait is bounded by the test's own patience, not by luck.
#pragma once

#include <time.h>

namespace testsupport {

inline double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

inline void pause_briefly() {
  const timespec pause{0, 20 * 1000 * 1000};
  nanosleep(&pause, nullptr);
}

}  // namespace testsupport
