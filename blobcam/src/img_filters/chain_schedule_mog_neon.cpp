// MogColor with NEON on the board's processor: a pixel's four Gaussians in four lanes,
// every operation of the body in its order, its choices as lane masks: the same bytes
// as the body.
//
// ARMv7 NEON flushes subnormal operands and results to zero and gives the default NaN
// for a NaN operand; the scalar unit, which runs the body, does neither. A pixel goes to
// the lanes only when each of its weights, means and variances is zero or at least
// 2^-63 in magnitude, or infinite, or (means and variances only) a NaN. With colours
// that are whole numbers from 0 to 255, then:
// - the differences from the colour are zero, not finite or at least 2^-63, so their
//   squares, the distances and the variances times the threshold are never subnormal,
//   and every match test falls as in the body (a NaN fails it in both);
// - a hit has finite means and a variance that is not a NaN, so the weight and mean
//   updates and the weights' sum are zero, normal or infinite (sums of opposite
//   infinities give the default NaN in both units);
// - a variance update may have a subnormal term, but then the other term is either
//   zero or so large that the subnormal one cannot change it, and the result is held
//   to the floor or equal in both;
// - the weights compare as in the body: a NaN weight, the only one that could make the
//   first of the heaviest matches differ from the body's order, is refused.
// Other pixels are left to the body's own operator.
//
// The float comparisons are the instructions themselves (neon_compares.h).
#include <arm_neon.h>

#include <cmath>

#include "chain_schedule_internal.h"
#include "image_cores.h"
#include "neon_compares.h"

namespace {

// a < b in each lane: all ones or zero.
inline uint32x4_t less(float32x4_t a, float32x4_t b) { return accel::neon_greater(b, a); }
inline uint32x4_t equal(float32x4_t a, float32x4_t b) { return accel::neon_equal(a, b); }

// Twice the magnitude bits less one: a zero wraps to the largest value, and a nonzero
// magnitude below 2^-63 gives less than kLeast.
inline uint32x4_t magnitude_less_one(float32x4_t v) {
  return vsubq_u32(vshlq_n_u32(vreinterpretq_u32_f32(v), 1), vdupq_n_u32(1));
}
constexpr uint32_t kLeast = (0x20000000u << 1) - 1;  // 2^-63

// One byte 0xFF or 0 a lane, as a word: nonzero when any lane is set.
inline uint32_t lane_bytes(uint32x4_t m) {
  const uint16x4_t halves = vmovn_u32(m);
  return vget_lane_u32(vreinterpret_u32_u8(vmovn_u16(vcombine_u16(halves, halves))), 0);
}

// The first set lane of m alone.
inline uint32x4_t first_lane(uint32x4_t m) {
  const uint32x4_t none = vdupq_n_u32(0);
  const uint32x4_t earlier =
      vorrq_u32(vorrq_u32(vextq_u32(none, m, 3), vextq_u32(none, m, 2)), vextq_u32(none, m, 1));
  return vbicq_u32(m, earlier);
}

// The first of the lanes set in `among` that hold their greatest value.
inline uint32x4_t first_greatest(float32x4_t v, uint32x4_t among) {
  const float32x4_t candidates = vbslq_f32(among, v, vdupq_n_f32(-INFINITY));
  float32x2_t top = vpmax_f32(vget_low_f32(candidates), vget_high_f32(candidates));
  top = vpmax_f32(top, top);
  return first_lane(vandq_u32(among, equal(candidates, vdupq_lane_f32(top, 0))));
}

// The first lane holding the least value.
inline uint32x4_t first_least(float32x4_t v) {
  float32x2_t bottom = vpmin_f32(vget_low_f32(v), vget_high_f32(v));
  bottom = vpmin_f32(bottom, bottom);
  return first_lane(equal(v, vdupq_lane_f32(bottom, 0)));
}

// The pixel x. False, with nothing written, when the lanes cannot take it exactly.
inline bool pixel_lanes(int x, const float *in_r, const float *in_g, const float *in_b, unsigned char *fg,
                        const float *win, const float *min, const float *vin, float *wout, float *mout,
                        float *vout) {
  float32x4_t w = vld1q_f32(win + 4 * x), var = vld1q_f32(vin + 4 * x);
  float32x4x3_t mean = vld3q_f32(min + 12 * x);  // mean.val[c] lane k: channel c of Gaussian k
  const uint32x4_t numbers = equal(w, w);        // a NaN weight gives 0
  uint32x4_t least = vminq_u32(vminq_u32(magnitude_less_one(w), magnitude_less_one(var)), numbers);
  for (int c = 0; c < 3; c++) least = vminq_u32(least, magnitude_less_one(mean.val[c]));
  uint32x2_t l = vpmin_u32(vget_low_u32(least), vget_high_u32(least));
  l = vpmin_u32(l, l);
  if (vget_lane_u32(l, 0) < kLeast) return false;

  const float32x4_t in[3] = {vld1q_dup_f32(in_r + x), vld1q_dup_f32(in_g + x), vld1q_dup_f32(in_b + x)};
  float32x4_t d[3];
  for (int c = 0; c < 3; c++) d[c] = vsubq_f32(in[c], mean.val[c]);
  const float32x4_t d2 =
      vaddq_f32(vaddq_f32(vmulq_f32(d[0], d[0]), vmulq_f32(d[1], d[1])), vmulq_f32(d[2], d[2]));
  const uint32x4_t match = less(d2, vmulq_f32(var, vdupq_n_f32(c_varTh)));

  bool foreground = true;
  if (lane_bytes(match)) {
    // Of the matches, the first of the heaviest, as the body's strict comparisons in
    // index order choose.
    const uint32x4_t taken = first_greatest(w, match);
    const float32x4_t alpha = vdupq_n_f32(c_alpha), keep = vdupq_n_f32(1.0f - c_alpha);
    const float32x4_t new_w = vaddq_f32(vmulq_f32(keep, w), alpha);
    const float32x4_t t = vaddq_f32(vmulq_f32(keep, var), vmulq_f32(d2, alpha));
    const float32x4_t floor = vdupq_n_f32(c_minVar);
    w = vbslq_f32(taken, new_w, w);
    var = vbslq_f32(taken, vbslq_f32(less(floor, t), t, floor), var);
    for (int c = 0; c < 3; c++)
      mean.val[c] = vbslq_f32(taken, vaddq_f32(mean.val[c], vmulq_f32(d[c], alpha)), mean.val[c]);
    // ((0 + w0) + w1 + w2) + w3 in the first lane.
    const float32x2_t low = vget_low_f32(w), high = vget_high_f32(w);
    float32x2_t wsum = vadd_f32(vdup_n_f32(0.0f), low);
    wsum = vadd_f32(wsum, vext_f32(low, low, 1));
    wsum = vadd_f32(wsum, high);
    wsum = vadd_f32(wsum, vext_f32(high, high, 1));
    const float32x4_t share = vdupq_lane_f32(vmul_f32(vdup_n_f32(1.0f - c_bgTh), wsum), 0);
    foreground = lane_bytes(vandq_u32(taken, less(new_w, share))) != 0;
  } else {
    const uint32x4_t lightest = first_least(w);
    w = vbslq_f32(lightest, vdupq_n_f32(c_weightInit), w);
    var = vbslq_f32(lightest, vdupq_n_f32(c_varInit), var);
    for (int c = 0; c < 3; c++) mean.val[c] = vbslq_f32(lightest, in[c], mean.val[c]);
  }
  fg[x] = foreground ? 255 : 0;
  vst1q_f32(wout + 4 * x, w);
  vst1q_f32(vout + 4 * x, var);
  vst3q_f32(mout + 12 * x, mean);
  return true;
}

}  // namespace

int mog_span_neon(const float *in_r, const float *in_g, const float *in_b, int n, unsigned char *fg,
                  const float *win, const float *min, const float *vin, float *wout, float *mout,
                  float *vout) {
  for (int x = 0; x < n; x++) {
    // Every fourth pixel, the cache lines of the model sixteen pixels on.
    if (x % 4 == 0) {
      __builtin_prefetch(win + 4 * x + 64);
      __builtin_prefetch(vin + 4 * x + 64);
      for (int b = 0; b < 192; b += 64)
        __builtin_prefetch(reinterpret_cast<const char *>(min + 12 * x + 192) + b);
    }
    if (!pixel_lanes(x, in_r, in_g, in_b, fg, win, min, vin, wout, mout, vout)) return x;
  }
  return n;
}
