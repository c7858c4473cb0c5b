// The candidate finder's scan four windows at a time in the NEON lanes of the board's
// processor, with the square root in VFP, which NEON lacks.
//
// NEON arithmetic flushes subnormal inputs and results to zero; otherwise its additions,
// subtractions, multiplications and comparisons round and compare as VFP's do, infinities
// and NaNs included (a NaN's payload decides nothing). So the lanes give the body's list
// whenever no value of the scan falls below FLT_MIN = 2^-126 in magnitude without being
// zero, which holds when
// - every nonzero table value (weights, node and stage thresholds, alphas) is at least
//   2^-60 in magnitude, and
// - every nonzero value of the squared integral image is at least 2^-70 in magnitude:
// the integral image's values are integers, so every rectangle of it is 0 or at least 1
// and every weighted term 0 or at least 2^-60, a multiple of 2^-83, and so are their sums.
// The window's mean is 0 or at least 2^-9 and a multiple of 2^-32, its square one of
// 2^-41; a rectangle of the squares is a multiple of 2^-93, times 1/324 one of 2^-125, and
// so is the variance: its root is 0 or at least 2^-63, each threshold 0 or at least
// 2^-123. Stage sums are multiples of 2^-83. Where either condition fails, the body runs.
#include <math.h>
#include <string.h>

#include <cstdint>

#include "face_kernels.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>

#include "neon_compares.h"

namespace {

#include "stage_classifier_rom.h"

// NEON's flush to zero is not IEEE; within the bounds above its comparisons give VFP's
// answers (neon_compares.h).
inline float32x4_t greater(float32x4_t a, float32x4_t b) {
  return vreinterpretq_f32_u32(accel::neon_greater(a, b));
}
inline float32x4_t greater_or_equal(float32x4_t a, float32x4_t b) {
  return vreinterpretq_f32_u32(accel::neon_greater_or_equal(a, b));
}

struct Lanes {
  typedef float32x4_t vec;
  static constexpr int lanes = 4;
  static vec load(const float *p) { return vld1q_f32(p); }
  static vec set1(float v) { return vdupq_n_f32(v); }
  static vec zero() { return vdupq_n_f32(0.0f); }
  static vec add(vec a, vec b) { return vaddq_f32(a, b); }
  static vec sub(vec a, vec b) { return vsubq_f32(a, b); }
  static vec mul(vec a, vec b) { return vmulq_f32(a, b); }
  // In VFP, lane by lane; a negative lane's root is never used, so it is not taken.
  static vec sqrt(vec a) {
    float v[4];
    vst1q_f32(v, a);
    for (float &x : v) x = x >= 0.0f ? sqrtf(x) : x;
    return vld1q_f32(v);
  }
  static vec cmplt(vec a, vec b) { return greater(b, a); }
  static vec cmpgt(vec a, vec b) { return greater(a, b); }
  static vec cmpge(vec a, vec b) { return greater_or_equal(a, b); }
  static vec andnot(vec a, vec b) {
    return vreinterpretq_f32_u32(vbicq_u32(vreinterpretq_u32_f32(b), vreinterpretq_u32_f32(a)));
  }
  static vec select(vec mask, vec a, vec b) { return vbslq_f32(vreinterpretq_u32_f32(mask), a, b); }
  static int movemask(vec a) {
    const uint32x4_t bits = {1, 2, 4, 8};
    // Each lane's sign spread over the lane, then its own bit of it.
    const uint32x4_t m = vandq_u32(vreinterpretq_u32_s32(vshrq_n_s32(vreinterpretq_s32_f32(a), 31)), bits);
    const uint32x2_t pairs = vpadd_u32(vget_low_u32(m), vget_high_u32(m));
    return (int)vget_lane_u32(vpadd_u32(pairs, pairs), 0);
  }
  static vec first(int n) {
    const int32x4_t index = {0, 1, 2, 3};
    return vreinterpretq_f32_u32(vcgtq_s32(vdupq_n_s32(n), index));
  }
};

#include "find_candidates_lanes.h"

// Magnitude bits below `bound`'s and not zero: a value the lanes may not see.
inline bool small_nonzero(float v, float bound) {
  std::uint32_t bits, limit;
  memcpy(&bits, &v, 4);
  memcpy(&limit, &bound, 4);
  return (bits & 0x7FFFFFFFu) - 1u < limit - 1u;
}

bool tables_fit_the_lanes() {
  const float bound = 0x1p-60f;
  bool fit = !small_nonzero(INV_WIN_AREA, bound);
  for (float v : fthreshold) fit = fit && !small_nonzero(v, bound);
  for (int j = 0; j < kNodes; j++)
    fit = fit && !small_nonzero(node_treshold[j], bound) && !small_nonzero(alpha_0[j], bound) &&
          !small_nonzero(alpha_1[j], bound) && !small_nonzero(weight_0[j], bound) &&
          !small_nonzero(weight_1[j], bound) && !small_nonzero(weight_2[j], bound);
  return fit;
}

bool squares_fit_the_lanes(const float *sqsum1) {
  bool small = false;
  for (int i = 0; i < SUM_ROWS * SUM_COLS; i++) small |= small_nonzero(sqsum1[i], 0x1p-70f);
  return !small;
}

}  // namespace

void find_candidates_hls_neon_part(int *sum1, float *sqsum1, int part, int parts, unsigned int *pt) {
  static const bool tables_fit = tables_fit_the_lanes();
  if (tables_fit && squares_fit_the_lanes(sqsum1))
    scan_windows<Lanes>(sum1, sqsum1, pt, part, parts);
  else
    find_candidates_hls_part(sum1, sqsum1, part, parts, pt);
}

#else

void find_candidates_hls_neon_part(int *sum1, float *sqsum1, int part, int parts, unsigned int *pt) {
  find_candidates_hls_part(sum1, sqsum1, part, parts, pt);
}

#endif

void find_candidates_hls_neon(int *sum1, float *sqsum1, unsigned int *pt) {
  find_candidates_hls_neon_part(sum1, sqsum1, 0, 1, pt);
}
