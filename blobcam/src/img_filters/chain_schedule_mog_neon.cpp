// MogColor with NEON on the board's processor: a pixel's four Gaussians in four lanes
// for the distances and the match tests, the choice of the hit and its update in the
// scalar unit, in the body's order: the same bytes as the body.
//
// ARMv7 NEON flushes subnormal operands and results to zero; the scalar unit, which runs
// the body, does not. The lanes decide only which Gaussians match, and a pixel goes to
// them only when each of its means and variances is zero, not finite, or at least 2^-63
// in magnitude. With colours that are whole numbers from 0 to 255 the differences from
// the colour are then zero, not finite, or at least 2^-63, so their squares, the
// distance and the variance times the threshold are never subnormal, and every match
// test falls as in the body (a NaN fails it in both). Other pixels are left to the
// body's own operator.
//
// GCC lowers the float comparison intrinsics to scalar compares unless fast-math is on,
// so the comparison is written as the instruction itself.
#include <arm_neon.h>

#include "chain_schedule_internal.h"
#include "image_cores.h"

namespace {

// a < b in each lane: all ones or zero.
inline uint32x4_t less(float32x4_t a, float32x4_t b) {
  uint32x4_t m;
  __asm__("vcgt.f32 %q0, %q1, %q2" : "=w"(m) : "w"(b), "w"(a));
  return m;
}

// Twice the magnitude bits less one: a zero wraps to the largest value, and a nonzero
// magnitude below 2^-63 gives less than kLeast.
inline uint32x4_t magnitude_less_one(float32x4_t v) {
  return vmlaq_n_u32(vdupq_n_u32(0xFFFFFFFFu), vreinterpretq_u32_f32(v), 2);
}
constexpr uint32_t kLeast = (0x20000000u << 1) - 1;  // 2^-63

}  // namespace

int mog_span_neon(const float *in_r, const float *in_g, const float *in_b, int n, unsigned char *fg,
                  const float *win, const float *min, const float *vin, float *wout, float *mout,
                  float *vout) {
  for (int x = 0; x < n; x++) {
    const float *w = win + 4 * x, *m = min + 12 * x, *v = vin + 4 * x;
    float *wo = wout + 4 * x, *mo = mout + 12 * x, *vo = vout + 4 * x;
    __builtin_prefetch(w + 64);
    __builtin_prefetch(v + 64);
    __builtin_prefetch(m + 192);
    const float32x4_t var = vld1q_f32(v);
    const float32x4x3_t mean = vld3q_f32(m);  // mean.val[c] lane k: channel c of Gaussian k
    uint32x4_t least = vminq_u32(vminq_u32(magnitude_less_one(var), magnitude_less_one(mean.val[0])),
                                 vminq_u32(magnitude_less_one(mean.val[1]), magnitude_less_one(mean.val[2])));
    uint32x2_t l = vpmin_u32(vget_low_u32(least), vget_high_u32(least));
    l = vpmin_u32(l, l);
    if (vget_lane_u32(l, 0) < kLeast) return x;

    const float in[3] = {in_r[x], in_g[x], in_b[x]};
    const float32x4_t dR = vsubq_f32(vdupq_n_f32(in[0]), mean.val[0]);
    const float32x4_t dG = vsubq_f32(vdupq_n_f32(in[1]), mean.val[1]);
    const float32x4_t dB = vsubq_f32(vdupq_n_f32(in[2]), mean.val[2]);
    const float32x4_t d2 = vaddq_f32(vaddq_f32(vmulq_f32(dR, dR), vmulq_f32(dG, dG)), vmulq_f32(dB, dB));
    const uint16x4_t halves = vmovn_u32(less(d2, vmulq_f32(var, vdupq_n_f32(c_varTh))));
    const uint32_t matches = vget_lane_u32(vreinterpret_u32_u8(vmovn_u16(vcombine_u16(halves, halves))), 0);

    float weight[4] = {w[0], w[1], w[2], w[3]};
    // The unchanged Gaussians as they are; the changing one is written over them.
    vst1q_f32(wo, vld1q_f32(w));
    vst1q_f32(vo, var);
    vst3q_f32(mo, mean);

    // The matches in index order, each taking the hit from a lighter one.
    uint32_t rest = matches & 0x01010101u;
    int hit = -1;
    if (rest) {
      hit = __builtin_ctz(rest) / 8;
      for (rest &= rest - 1; rest; rest &= rest - 1) {
        const int k = __builtin_ctz(rest) / 8;
        if (weight[k] > weight[hit]) hit = k;
      }
      const float *mh = m + 3 * hit;
      const float hR = in[0] - mh[0], hG = in[1] - mh[1], hB = in[2] - mh[2];
      const float hd2 = (hR * hR + hG * hG) + hB * hB;
      weight[hit] = (1.0f - c_alpha) * weight[hit] + c_alpha;
      float *out = mo + 3 * hit;
      out[0] = mh[0] + hR * c_alpha;
      out[1] = mh[1] + hG * c_alpha;
      out[2] = mh[2] + hB * c_alpha;
      const float t = (1.0f - c_alpha) * v[hit] + hd2 * c_alpha;
      vo[hit] = t > c_minVar ? t : c_minVar;
      wo[hit] = weight[hit];
    } else {
      int kMin = 0;
      for (int k = 1; k < 4; k++)
        if (weight[k] < weight[kMin]) kMin = k;
      weight[kMin] = c_weightInit;
      for (int c = 0; c < 3; c++) mo[3 * kMin + c] = in[c];
      vo[kMin] = c_varInit;
      wo[kMin] = c_weightInit;
    }
    const float wsum = (((0.0f + weight[0]) + weight[1]) + weight[2]) + weight[3];
    fg[x] = hit < 0 || weight[hit] < (1.0f - c_bgTh) * wsum ? 255 : 0;
  }
  return n;
}
