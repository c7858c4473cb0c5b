// Which vector units the host's twins may use: the ones this processor has, less any a
// test has withheld to hold a narrower twin to the body. Every twin that picks its code
// at run time asks here, on x86-64 and on the board's processor alike. The compiler's
// load-time clones (vector_clones.h) are picked by the loader from the same processor
// features, before any test can speak, so they are held to their bodies as built.
#ifndef ACCEL_VECTOR_UNITS_H
#define ACCEL_VECTOR_UNITS_H

#include <atomic>
#include <initializer_list>

namespace accel {

enum class vector_unit : unsigned { ssse3 = 1, avx2 = 2, avx512f = 4, neon = 8 };

// The units this processor has.
inline bool processor_has(vector_unit unit) {
  static const unsigned units = [] {
    unsigned u = 0;
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3")) u |= static_cast<unsigned>(vector_unit::ssse3);
    if (__builtin_cpu_supports("avx2")) u |= static_cast<unsigned>(vector_unit::avx2);
    if (__builtin_cpu_supports("avx512f")) u |= static_cast<unsigned>(vector_unit::avx512f);
#elif defined(__ARM_NEON)
    u |= static_cast<unsigned>(vector_unit::neon);  // built for it: every board processor has it
#endif
    return u;
  }();
  return (units & static_cast<unsigned>(unit)) != 0;
}

namespace detail {
inline std::atomic<unsigned> withheld_units{0};
}

// Whether a twin may use `unit` now.
inline bool may_use(vector_unit unit) {
  return processor_has(unit) &&
         (detail::withheld_units.load(std::memory_order_relaxed) & static_cast<unsigned>(unit)) == 0;
}

// For tests: from now on the twins use only `units` (of those the processor has); an
// empty list keeps them to their plain code.
inline void allow_only(std::initializer_list<vector_unit> units) {
  unsigned allowed = 0;
  for (vector_unit u : units) allowed |= static_cast<unsigned>(u);
  detail::withheld_units.store(~allowed, std::memory_order_relaxed);
}

// For tests: every unit the processor has again.
inline void allow_all() { detail::withheld_units.store(0, std::memory_order_relaxed); }

}  // namespace accel

#endif
