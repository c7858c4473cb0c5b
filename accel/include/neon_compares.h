// Float comparisons in NEON lanes, each lane all ones or zero. GCC lowers the comparison
// intrinsics to scalar VFP compares unless fast-math is on (NEON's flush to zero is not
// IEEE), so they are written as the instructions themselves. Board's processor only.
#ifndef ACCEL_NEON_COMPARES_H
#define ACCEL_NEON_COMPARES_H

#if defined(__ARM_NEON)
#include <arm_neon.h>

namespace accel {

inline uint32x4_t neon_greater(float32x4_t a, float32x4_t b) {
  uint32x4_t m;
  __asm__("vcgt.f32 %q0, %q1, %q2" : "=w"(m) : "w"(a), "w"(b));
  return m;
}

inline uint32x4_t neon_greater_or_equal(float32x4_t a, float32x4_t b) {
  uint32x4_t m;
  __asm__("vcge.f32 %q0, %q1, %q2" : "=w"(m) : "w"(a), "w"(b));
  return m;
}

inline uint32x4_t neon_equal(float32x4_t a, float32x4_t b) {
  uint32x4_t m;
  __asm__("vceq.f32 %q0, %q1, %q2" : "=w"(m) : "w"(a), "w"(b));
  return m;
}

}  // namespace accel

#endif

#endif
