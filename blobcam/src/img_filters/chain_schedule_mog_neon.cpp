// MogColor with NEON on the board's processor, four pixels at a time: pixel p of a group
// in lane p, each Gaussian's weight, variance and mean channels in vectors of their own.
// Every lane runs the body's operations in its order and its choices are lane masks, so
// nothing is reduced across lanes. Exactly one Gaussian of a pixel changes (the hit, or
// the lightest when nothing matches): its values are updated once, the weights and
// variances are written back whole, and its means go straight to their place.
//
// ARMv7 NEON flushes subnormal operands and results to zero and gives the default NaN;
// the scalar unit, which runs the body, does neither. A group goes to the lanes only when
// each of its pixels has
// (a) every weight +0, positive or +inf (sign clear, not a NaN),
// (b) every variance not positive, a NaN or above 2^-63;
// and the chosen Gaussian's new means are computed in the lanes only when
// (c) its means are zero or above 2^-95 in magnitude, else in the scalar unit, as the
//     body does (a colour held at black decays them that far in some 14,000 frames).
// With colours that are whole numbers from 0 to 255, then:
// - the weights' bit patterns order as the weights do, so they are compared as integers,
//   subnormal ones too;
// - a difference from the colour is that of the body, or (a mean below 2^-63 against
//   colour 0) one whose square falls below 2^-126: the distances are the body's or both
//   below 2^-75, and every match test (against a threshold of zero or less, a NaN, or at
//   least 2^-61) falls as in the body;
// - the hit's variance update keep * v + d2 * alpha, with v above 2^-63, is the
//   body's, or held to the floor in both where a small term changes its rounding;
// - the hit's new means are the scalar unit's, or (with (c)) zero or normal, computed
//   from normal terms, or (colour not 0) the colour's share in both; its new weight is at least alpha, and
//   weights below 2^-126 change neither it nor the weights' sum, whose terms are not negative and one of
//   which is that new weight;
// - no NaN is computed: the hit has finite means, a positive variance and a weight that
//   is not a NaN, and a replaced Gaussian takes constants and the colour.
// Other groups are left to the body's own operator.
//
// The group is one block of instructions with its registers chosen by hand: the compiler
// spilled the model's twenty vectors through the stack, and it lowers the float
// comparison intrinsics to scalar compares.
#include <arm_neon.h>

#include <cstdint>
#include <cstring>

#include "chain_schedule_internal.h"
#include "image_cores.h"

namespace {

// The constants as the lanes read them: lanes to repeat, where each pixel's means start
// (in floats from the group's second pixel's), and scalars for the products.
struct Constants {
  float repeated[3];  // d14: c_minVar, c_weightInit; d15[0]: c_varInit
  uint32_t three;     // d15[1]
  int32_t means_at[4];
  float products[4];  // d0: c_varTh, 1 - c_alpha; d1: c_alpha, 1 - c_bgTh
};
// Bytes from one colour plane to the next.
constexpr int kPlane = sizeof(float) * NUMCOLS_SUB;

alignas(16) constexpr Constants kConstants = {{c_minVar, c_weightInit, c_varInit},
                                              3,
                                              {-12, 0, 12, 24},
                                              {c_varTh, 1.0f - c_alpha, c_alpha, 1.0f - c_bgTh}};

// The chosen Gaussian's new means of one channel in the scalar unit, as the body computes
// them: means + (colours - means) * alpha in each lane, through s16-s19 (q4), s20-s23
// (q5) and s12-s15 (q3); the colour stays where nothing matched (q2).
#define VFP_NEW_MEANS(means, colours)                        \
  "    vmov q4, " #means "\n    vmov q5, " #colours          \
  "\n"                                                       \
  "    vsub.f32 s12, s20, s16\n    vsub.f32 s13, s21, s17\n" \
  "    vsub.f32 s14, s22, s18\n    vsub.f32 s15, s23, s19\n" \
  "    vmul.f32 s12, s12, s2\n    vmul.f32 s13, s13, s2\n"   \
  "    vmul.f32 s14, s14, s2\n    vmul.f32 s15, s15, s2\n"   \
  "    vadd.f32 s12, s16, s12\n    vadd.f32 s13, s17, s13\n" \
  "    vadd.f32 s14, s18, s14\n    vadd.f32 s15, s19, s15\n" \
  "    vbif " #colours ", q3, q2\n"

// `count` groups of four pixels, one after another, updated in place: weights w,
// variances v and means m, from the colours r (red, then green and blue kPlane bytes
// on); the mask's bytes to fg. Each pointer moves on by a group the lanes take; at the
// first they cannot take exactly the run stops with nothing of that group written, and
// the groups left (that one and those after it) come back: zero when all were taken.
// Each group first fetches the model's cache lines sixteen pixels on. Registers, by
// phase (q0 holds the scalars throughout):
// - distances: colours q1-q3, the means in three chunks of four (q4-q7, q12-q15, q4-q7),
//   d2 of the Gaussians in q9, q10, q12, q13;
// - variances q4-q7: in q15 the least of their bits less one (zero wraps to the
//   largest), matches in q1-q4; weights q5-q8: keys (the weight where it matches, -1
//   where not) in q1-q4, the lightest in q14, and 0 in q15 where (a) fails;
// - the heaviest match: best key (the hit's weight) q1, its d2 q9, missed q2, the chosen
//   Gaussian q6; the chosen means, gathered by pixel, q10-q12, twice their magnitude
//   bits less one into q15, whose least lane must be above 2^-63's bits; where it is not,
//   (a) and (b) alone (kept in q3) decide whether the group is refused or its new means
//   are the scalar unit's, from s16-s23 (q4, q5) into s12-s15 (q3), a channel at a time;
// - the update: new means q13-q15 scattered by pixel, masks of the chosen q3, q4, q5, q8,
//   variances and then weights in q12-q15, written back whole.
__attribute__((always_inline)) inline int groups(int count, const float *&r, unsigned char *&fg, float *&w,
                                                 float *&v, float *&m) {
  uint32_t least;
  const float *a0, *a1, *a2, *a3;
  __asm__ volatile(
      R"(
    add %[a0], %[k], #32
    vld1.32 {d0,d1}, [%[a0]]
  1:
    pld [%[w], #256]
    pld [%[v], #256]
    pld [%[m], #768]
    pld [%[m], #832]
    pld [%[m], #896]
    vld1.32 {d2,d3}, [%[r]]
    add %[a0], %[r], %[plane]
    vld1.32 {d4,d5}, [%[a0]]
    add %[a0], %[a0], %[plane]
    vld1.32 {d6,d7}, [%[a0]]
    add %[a1], %[m], #48
    add %[a2], %[m], #96
    add %[a3], %[m], #144
    vld4.32 {d8[0],d10[0],d12[0],d14[0]}, [%[m]]!
    vld4.32 {d8[1],d10[1],d12[1],d14[1]}, [%[a1]]!
    vld4.32 {d9[0],d11[0],d13[0],d15[0]}, [%[a2]]!
    vld4.32 {d9[1],d11[1],d13[1],d15[1]}, [%[a3]]!
    vsub.f32 q9, q1, q4
    vsub.f32 q10, q2, q5
    vsub.f32 q12, q3, q6
    vmul.f32 q9, q9, q9
    vmul.f32 q10, q10, q10
    vmul.f32 q12, q12, q12
    vadd.f32 q9, q9, q10
    vadd.f32 q9, q9, q12
    vld4.32 {d24[0],d26[0],d28[0],d30[0]}, [%[m]]!
    vld4.32 {d24[1],d26[1],d28[1],d30[1]}, [%[a1]]!
    vld4.32 {d25[0],d27[0],d29[0],d31[0]}, [%[a2]]!
    vld4.32 {d25[1],d27[1],d29[1],d31[1]}, [%[a3]]!
    vsub.f32 q10, q1, q7
    vsub.f32 q5, q2, q12
    vsub.f32 q6, q3, q13
    vmul.f32 q10, q10, q10
    vmul.f32 q5, q5, q5
    vmul.f32 q6, q6, q6
    vadd.f32 q10, q10, q5
    vadd.f32 q10, q10, q6
    vld4.32 {d8[0],d10[0],d12[0],d14[0]}, [%[m]]!
    vld4.32 {d8[1],d10[1],d12[1],d14[1]}, [%[a1]]
    vld4.32 {d9[0],d11[0],d13[0],d15[0]}, [%[a2]]
    vld4.32 {d9[1],d11[1],d13[1],d15[1]}, [%[a3]]
    vsub.f32 q12, q1, q14
    vsub.f32 q13, q2, q15
    vsub.f32 q14, q3, q4
    vmul.f32 q12, q12, q12
    vmul.f32 q13, q13, q13
    vmul.f32 q14, q14, q14
    vadd.f32 q12, q12, q13
    vadd.f32 q12, q12, q14
    vsub.f32 q13, q1, q5
    vsub.f32 q14, q2, q6
    vsub.f32 q15, q3, q7
    vmul.f32 q13, q13, q13
    vmul.f32 q14, q14, q14
    vmul.f32 q15, q15, q15
    vadd.f32 q13, q13, q14
    vadd.f32 q13, q13, q15

    vld4.32 {d8,d10,d12,d14}, [%[v]]!
    vld4.32 {d9,d11,d13,d15}, [%[v]]
    vmov.i32 q14, #1
    vsub.i32 q15, q4, q14
    vsub.i32 q1, q5, q14
    vmin.u32 q15, q15, q1
    vsub.i32 q1, q6, q14
    vmin.u32 q15, q15, q1
    vsub.i32 q1, q7, q14
    vmin.u32 q15, q15, q1
    vmul.f32 q1, q4, d0[0]
    vcgt.f32 q1, q1, q9
    vmul.f32 q2, q5, d0[0]
    vcgt.f32 q2, q2, q10
    vmul.f32 q3, q6, d0[0]
    vcgt.f32 q3, q3, q12
    vmul.f32 q4, q7, d0[0]
    vcgt.f32 q4, q4, q13

    vld4.32 {d10,d12,d14,d16}, [%[w]]!
    vld4.32 {d11,d13,d15,d17}, [%[w]]
    vmax.u32 q11, q5, q6
    vmax.u32 q14, q7, q8
    vmax.u32 q11, q11, q14
    vmov.i32 q14, #0xFF
    vshl.i32 q14, q14, #23
    vcgt.u32 q11, q11, q14
    vbic q15, q15, q11
    vorn q1, q5, q1
    vorn q2, q6, q2
    vorn q3, q7, q3
    vorn q4, q8, q4
    vcgt.u32 q11, q5, q6
    vmin.u32 q5, q5, q6
    vshr.u32 q14, q11, #31
    vcgt.s32 q11, q2, q1
    vmax.s32 q1, q1, q2
    vshr.u32 q6, q11, #31
    vbit q9, q10, q11
    vmov.i32 q2, #2
    vcgt.u32 q11, q5, q7
    vmin.u32 q5, q5, q7
    vbit q14, q2, q11
    vcgt.s32 q11, q3, q1
    vmax.s32 q1, q1, q3
    vbit q6, q2, q11
    vbit q9, q12, q11
    vmov.i32 q2, #3
    vcgt.u32 q11, q5, q8
    vbit q14, q2, q11
    vcgt.s32 q11, q4, q1
    vmax.s32 q1, q1, q4
    vbit q6, q2, q11
    vbit q9, q13, q11
    vclt.s32 q2, q1, #0
    vbit q6, q14, q2

    vld1.32 {d14-d17}, [%[k]]
    vmla.i32 q8, q6, d15[1]
    vmov %[a0], %[a1], d16
    vmov %[a2], %[a3], d17
    add %[a0], %[m], %[a0], lsl #2
    add %[a1], %[m], %[a1], lsl #2
    add %[a2], %[m], %[a2], lsl #2
    add %[a3], %[m], %[a3], lsl #2
    vld3.32 {d20[0],d22[0],d24[0]}, [%[a0]]
    vld3.32 {d20[1],d22[1],d24[1]}, [%[a1]]
    vld3.32 {d21[0],d23[0],d25[0]}, [%[a2]]
    vld3.32 {d21[1],d23[1],d25[1]}, [%[a3]]
    vorr q3, q15, q15
    vmov.i32 q14, #1
    vshl.i32 q13, q10, #1
    vsub.i32 q13, q13, q14
    vmin.u32 q15, q15, q13
    vshl.i32 q13, q11, #1
    vsub.i32 q13, q13, q14
    vmin.u32 q15, q15, q13
    vshl.i32 q13, q12, #1
    vsub.i32 q13, q13, q14
    vmin.u32 q15, q15, q13
    vpmin.u32 d30, d30, d31
    vpmin.u32 d30, d30, d30
    vmov.32 %[least], d30[0]
    cmp %[least], #0x20000000
    vld1.32 {d26,d27}, [%[r]]!
    add %[least], %[r], %[plane_on]
    vld1.32 {d28,d29}, [%[least]]
    add %[least], %[least], %[plane]
    vld1.32 {d30,d31}, [%[least]]
    blo 3f
    vsub.f32 q3, q13, q10
    vmul.f32 q3, q3, d1[0]
    vadd.f32 q3, q10, q3
    vbif q13, q3, q2
    vsub.f32 q3, q14, q11
    vmul.f32 q3, q3, d1[0]
    vadd.f32 q3, q11, q3
    vbif q14, q3, q2
    vsub.f32 q3, q15, q12
    vmul.f32 q3, q3, d1[0]
    vadd.f32 q3, q12, q3
    vbif q15, q3, q2
  4:
    vst3.32 {d26[0],d28[0],d30[0]}, [%[a0]]
    vst3.32 {d26[1],d28[1],d30[1]}, [%[a1]]
    vst3.32 {d27[0],d29[0],d31[0]}, [%[a2]]
    vst3.32 {d27[1],d29[1],d31[1]}, [%[a3]]
    add %[m], %[m], #144

    vceq.i32 q3, q6, #0
    vmov.i32 q10, #1
    vceq.i32 q4, q6, q10
    vmov.i32 q10, #2
    vceq.i32 q5, q6, q10
    vmov.i32 q10, #3
    vceq.i32 q8, q6, q10

    vld4.32 {d25,d27,d29,d31}, [%[v]]
    sub %[v], %[v], #32
    vld4.32 {d24,d26,d28,d30}, [%[v]]
    vorr q10, q12, q12
    vbit q10, q13, q4
    vbit q10, q14, q5
    vbit q10, q15, q8
    vmul.f32 q10, q10, d0[1]
    vmul.f32 q11, q9, d1[0]
    vadd.f32 q10, q10, q11
    vdup.32 q11, d14[0]
    vmax.f32 q10, q10, q11
    vdup.32 q11, d15[0]
    vbit q10, q11, q2
    vbit q12, q10, q3
    vbit q13, q10, q4
    vbit q14, q10, q5
    vbit q15, q10, q8
    vst4.32 {d24,d26,d28,d30}, [%[v]]!
    vst4.32 {d25,d27,d29,d31}, [%[v]]!

    vld4.32 {d25,d27,d29,d31}, [%[w]]
    sub %[w], %[w], #32
    vld4.32 {d24,d26,d28,d30}, [%[w]]
    vmul.f32 q10, q1, d0[1]
    vdup.32 q11, d1[0]
    vadd.f32 q10, q10, q11
    vdup.32 q11, d14[1]
    vbit q10, q11, q2
    vbit q12, q10, q3
    vbit q13, q10, q4
    vbit q14, q10, q5
    vbit q15, q10, q8
    vst4.32 {d24,d26,d28,d30}, [%[w]]!
    vst4.32 {d25,d27,d29,d31}, [%[w]]!
    vadd.f32 q11, q12, q13
    vadd.f32 q11, q11, q14
    vadd.f32 q11, q11, q15
    vmul.f32 q11, q11, d1[1]
    vcgt.f32 q11, q11, q10
    vorr q11, q11, q2
    vmovn.i32 d6, q11
    vmovn.i16 d8, q3
    vst1.32 {d8[0]}, [%[fg]]!
    subs %[count], %[count], #1
    bne 1b
    b 2f

  3:
    vpmin.u32 d6, d6, d7
    vpmin.u32 d6, d6, d6
    vmov.32 %[least], d6[0]
    cmp %[least], #0x20000000
    blo 2f
)" VFP_NEW_MEANS(q10, q13) VFP_NEW_MEANS(q11, q14) VFP_NEW_MEANS(q12, q15) R"(
    b 4b
  2:
  )"
      : [least] "=&r"(least), [a0] "=&r"(a0), [a1] "=&r"(a1), [a2] "=&r"(a2), [a3] "=&r"(a3), [r] "+r"(r),
        [fg] "+r"(fg), [w] "+r"(w), [v] "+r"(v), [m] "+r"(m), [count] "+r"(count)
      : [k] "r"(&kConstants), [plane] "i"(kPlane), [plane_on] "i"(kPlane - 16)
      : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12",
        "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "d26",
        "d27", "d28", "d29", "d30", "d31");
  return count;
}
#undef VFP_NEW_MEANS

}  // namespace

int mog_span_neon(const float *in, int n, unsigned char *fg, const float *win, const float *min,
                  const float *vin, float *wout, float *mout, float *vout) {
  // The lanes change the model in place, one Gaussian a pixel: an out set of its own
  // starts as a copy.
  if (win != wout) std::memcpy(wout, win, sizeof(float) * 4 * n);
  if (vin != vout) std::memcpy(vout, vin, sizeof(float) * 4 * n);
  if (min != mout) std::memcpy(mout, min, sizeof(float) * 12 * n);
  const float *r = in;
  float *w = wout, *v = vout, *m = mout;
  unsigned char *f = fg;
  const int whole = n / 4, x = 4 * whole;
  if (whole > 0) {
    const int left = groups(whole, r, f, w, v, m);
    if (left > 0) return 4 * (whole - left);
  }
  if (x == n) return n;
  // The last pixels in a group of their own, the lanes after them repeating the first,
  // whose results are dropped.
  const int left = n - x;
  struct {
    float colours[3][kPlane / sizeof(float)];
    float w[16], v[16], m[48];
    unsigned char fg[4];
  } last;
  for (int p = 0; p < 4; p++) {
    const int q = p < left ? p : 0;
    for (int c = 0; c < 3; c++) last.colours[c][p] = r[c * kPlane / sizeof(float) + q];
    vst1q_f32(last.w + 4 * p, vld1q_f32(w + 4 * q));
    vst1q_f32(last.v + 4 * p, vld1q_f32(v + 4 * q));
    for (int c = 0; c < 12; c += 4) vst1q_f32(last.m + 12 * p + c, vld1q_f32(m + 12 * q + c));
  }
  const float *lr = last.colours[0];
  float *lw = last.w, *lv = last.v, *lm = last.m;
  unsigned char *lf = last.fg;
  if (groups(1, lr, lf, lw, lv, lm) > 0) return x;
  for (int p = 0; p < left; p++) {
    vst1q_f32(w + 4 * p, vld1q_f32(last.w + 4 * p));
    vst1q_f32(v + 4 * p, vld1q_f32(last.v + 4 * p));
    for (int c = 0; c < 12; c += 4) vst1q_f32(m + 12 * p + c, vld1q_f32(last.m + 12 * p + c));
    f[p] = last.fg[p];
  }
  return n;
}
