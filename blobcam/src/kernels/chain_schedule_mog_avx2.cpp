// MogColor on eight pixels at once, one pixel per lane: the same bytes as the body.
//
// Each lane runs the body's single-precision operations in the body's order; the
// body's branches become masks. The sequential choices stay sequential across the
// four components: the hit is taken by k when k matches and either nothing was hit
// yet or its weight is strictly greater than the hit's, the replaced component by k
// when its weight is strictly below the smallest so far, so the lowest index wins
// ties in both. Then only the selected component takes the updated values.
//
// This file alone is built for AVX2; it is called only where the processor has it.
#include <immintrin.h>

#include <cstdint>

#include "chain_schedule_internal.h"
#include "image_cores.h"

namespace {

// 4x4 transposes inside each 128-bit half.
inline void transpose4(__m256 &a, __m256 &b, __m256 &c, __m256 &d) {
  const __m256 t0 = _mm256_unpacklo_ps(a, b), t1 = _mm256_unpacklo_ps(c, d);
  const __m256 t2 = _mm256_unpackhi_ps(a, b), t3 = _mm256_unpackhi_ps(c, d);
  a = _mm256_shuffle_ps(t0, t1, 0x44);
  b = _mm256_shuffle_ps(t0, t1, 0xEE);
  c = _mm256_shuffle_ps(t2, t3, 0x44);
  d = _mm256_shuffle_ps(t2, t3, 0xEE);
}

// Four consecutive floats of pixels p and p + 4, `stride` floats per pixel.
inline __m256 pair(const float *base, int stride, int p) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(base + p * stride)),
                              _mm_loadu_ps(base + (p + 4) * stride), 1);
}

inline void unpair(float *base, int stride, int p, __m256 v) {
  _mm_storeu_ps(base + p * stride, _mm256_castps256_ps128(v));
  _mm_storeu_ps(base + (p + 4) * stride, _mm256_extractf128_ps(v, 1));
}

// Lane l of the result holds element e of pixel l: four elements per pixel.
inline void load4(const float *base, __m256 out[4]) {
  for (int p = 0; p < 4; p++) out[p] = pair(base, 4, p);
  transpose4(out[0], out[1], out[2], out[3]);
}

inline void store4(float *base, __m256 in[4]) {
  transpose4(in[0], in[1], in[2], in[3]);
  for (int p = 0; p < 4; p++) unpair(base, 4, p, in[p]);
}

// Twelve means per pixel: element 3k + c.
inline void load12(const float *base, __m256 out[12]) {
  for (int j = 0; j < 3; j++) {
    __m256 *o = out + 4 * j;
    for (int p = 0; p < 4; p++) o[p] = pair(base + 4 * j, 12, p);
    transpose4(o[0], o[1], o[2], o[3]);
  }
}

inline void store12(float *base, __m256 in[12]) {
  for (int j = 0; j < 3; j++) {
    __m256 *o = in + 4 * j;
    transpose4(o[0], o[1], o[2], o[3]);
    for (int p = 0; p < 4; p++) unpair(base + 4 * j, 12, p, o[p]);
  }
}

inline __m256 select(__m256 mask, __m256 if_set, __m256 if_clear) {
  return _mm256_blendv_ps(if_clear, if_set, mask);
}

// A byte 255 or 0 per mask bit. Built at compile time: no code of this file may run
// before the processor is known to have AVX2.
struct ByteMasks {
  uint64_t of[256];
  constexpr ByteMasks() : of{} {
    for (int m = 0; m < 256; m++) {
      of[m] = 0;
      for (int i = 0; i < 8; i++)
        if (m >> i & 1) of[m] |= uint64_t(0xFF) << (8 * i);
    }
  }
};
constexpr ByteMasks kByteMasks;

void mog8(const float *in_r, const float *in_g, const float *in_b, unsigned char *fg, const float *win,
          const float *min, const float *vin, float *wout, float *mout, float *vout) {
  __m256 w[4], v[4], mean[12];
  load4(win, w);
  load4(vin, v);
  load12(min, mean);
  const __m256 in[3] = {_mm256_loadu_ps(in_r), _mm256_loadu_ps(in_g), _mm256_loadu_ps(in_b)};

  // The hit's weight, variance, means and distance follow it as it moves to a later k.
  const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  __m256 hit[4], any_hit = _mm256_setzero_ps();
  __m256 hit_w = _mm256_setzero_ps(), hit_v = hit_w, hit_d2 = hit_w, hit_m[3] = {hit_w, hit_w, hit_w};
  for (int k = 0; k < 4; k++) {
    __m256 d[3];
    for (int c = 0; c < 3; c++) d[c] = _mm256_sub_ps(in[c], mean[3 * k + c]);
    const __m256 d2 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(d[0], d[0]), _mm256_mul_ps(d[1], d[1])),
                                    _mm256_mul_ps(d[2], d[2]));
    const __m256 match = _mm256_cmp_ps(d2, _mm256_mul_ps(v[k], _mm256_set1_ps(c_varTh)), _CMP_LT_OQ);
    const __m256 heavier = _mm256_cmp_ps(w[k], hit_w, _CMP_GT_OQ);
    const __m256 take = _mm256_and_ps(match, _mm256_or_ps(_mm256_xor_ps(any_hit, all), heavier));
    for (int j = 0; j < k; j++) hit[j] = _mm256_andnot_ps(take, hit[j]);
    hit[k] = take;
    hit_w = select(take, w[k], hit_w);
    hit_v = select(take, v[k], hit_v);
    hit_d2 = select(take, d2, hit_d2);
    for (int c = 0; c < 3; c++) hit_m[c] = select(take, mean[3 * k + c], hit_m[c]);
    any_hit = _mm256_or_ps(any_hit, take);
  }

  // Without a hit the lightest component is replaced.
  const __m256 no_hit = _mm256_xor_ps(any_hit, all);
  __m256 lightest[4];
  lightest[0] = all;
  __m256 min_w = w[0];
  for (int k = 1; k < 4; k++) {
    const __m256 take = _mm256_cmp_ps(w[k], min_w, _CMP_LT_OQ);
    for (int j = 0; j < k; j++) lightest[j] = _mm256_andnot_ps(take, lightest[j]);
    lightest[k] = take;
    min_w = select(take, w[k], min_w);
  }

  // The one component that changes, updated or new. Its difference from the input is
  // formed again from the same operands: the same value as in the match.
  const __m256 alpha = _mm256_set1_ps(c_alpha), keep = _mm256_set1_ps(1.0f - c_alpha);
  const __m256 t = _mm256_add_ps(_mm256_mul_ps(keep, hit_v), _mm256_mul_ps(hit_d2, alpha));
  const __m256 floor = _mm256_set1_ps(c_minVar);
  const __m256 new_w =
      select(no_hit, _mm256_set1_ps(c_weightInit), _mm256_add_ps(_mm256_mul_ps(keep, hit_w), alpha));
  const __m256 new_v =
      select(no_hit, _mm256_set1_ps(c_varInit), select(_mm256_cmp_ps(t, floor, _CMP_GT_OQ), t, floor));
  __m256 new_m[3];
  for (int c = 0; c < 3; c++) {
    const __m256 d = _mm256_sub_ps(in[c], hit_m[c]);
    new_m[c] = select(no_hit, in[c], _mm256_add_ps(hit_m[c], _mm256_mul_ps(d, alpha)));
  }
  __m256 wsum = _mm256_setzero_ps();
  for (int k = 0; k < 4; k++) {
    const __m256 changes = _mm256_or_ps(hit[k], _mm256_and_ps(lightest[k], no_hit));
    w[k] = select(changes, new_w, w[k]);
    v[k] = select(changes, new_v, v[k]);
    for (int c = 0; c < 3; c++) mean[3 * k + c] = select(changes, new_m[c], mean[3 * k + c]);
    wsum = _mm256_add_ps(wsum, w[k]);
  }
  const __m256 hit_weight = new_w;
  const __m256 light =
      _mm256_cmp_ps(hit_weight, _mm256_mul_ps(_mm256_set1_ps(1.0f - c_bgTh), wsum), _CMP_LT_OQ);
  const uint64_t bytes = kByteMasks.of[_mm256_movemask_ps(_mm256_or_ps(no_hit, light))];
  __builtin_memcpy(fg, &bytes, 8);

  store4(wout, w);
  store4(vout, v);
  store12(mout, mean);
}

}  // namespace

void mog_span_avx2(const float *in_r, const float *in_g, const float *in_b, int n, unsigned char *fg,
                   const float *win, const float *min, const float *vin, float *wout, float *mout,
                   float *vout) {
  for (int x = 0; x + 8 <= n; x += 8) {
    for (int b = 0; b < 128; b += 64) {
      _mm_prefetch(reinterpret_cast<const char *>(win + 4 * x + 512) + b, _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char *>(vin + 4 * x + 512) + b, _MM_HINT_T0);
    }
    for (int b = 0; b < 384; b += 64)
      _mm_prefetch(reinterpret_cast<const char *>(min + 12 * x + 1536) + b, _MM_HINT_T0);
    mog8(in_r + x, in_g + x, in_b + x, fg + x, win + 4 * x, min + 12 * x, vin + 4 * x, wout + 4 * x,
         mout + 12 * x, vout + 4 * x);
  }
}
