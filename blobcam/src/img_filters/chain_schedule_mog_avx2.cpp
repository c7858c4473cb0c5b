// The model's lanes eight at a time with AVX2. This file alone is built for AVX2; it is
// called only where the processor has it.
#include <immintrin.h>

#include "chain_schedule_internal.h"
#include "chain_schedule_mog_lanes.h"

namespace {

struct Avx2 {
  using V = __m256;
  using M = __m256;  // all ones in a selected lane
  static constexpr int N = 8;

  // 4x4 transposes inside each 128-bit half.
  static void transpose4(V &a, V &b, V &c, V &d) {
    const V t0 = _mm256_unpacklo_ps(a, b), t1 = _mm256_unpacklo_ps(c, d);
    const V t2 = _mm256_unpackhi_ps(a, b), t3 = _mm256_unpackhi_ps(c, d);
    a = _mm256_shuffle_ps(t0, t1, 0x44);
    b = _mm256_shuffle_ps(t0, t1, 0xEE);
    c = _mm256_shuffle_ps(t2, t3, 0x44);
    d = _mm256_shuffle_ps(t2, t3, 0xEE);
  }
  // Four consecutive floats of pixels p and p + 4, `stride` floats per pixel.
  static V gather(const float *base, int stride, int p) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(base + p * stride)),
                                _mm_loadu_ps(base + (p + 4) * stride), 1);
  }
  static void scatter(float *base, int stride, int p, V v) {
    _mm_storeu_ps(base + p * stride, _mm256_castps256_ps128(v));
    _mm_storeu_ps(base + (p + 4) * stride, _mm256_extractf128_ps(v, 1));
  }

  static V load(const float *p) { return _mm256_loadu_ps(p); }
  static V set1(float f) { return _mm256_set1_ps(f); }
  static V add(V a, V b) { return _mm256_add_ps(a, b); }
  static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
  static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
  static M lt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
  static M gt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  static V select(M m, V if_set, V if_clear) { return _mm256_blendv_ps(if_clear, if_set, m); }
  static M none() { return _mm256_setzero_ps(); }
  static M invert(M m) { return _mm256_xor_ps(m, _mm256_castsi256_ps(_mm256_set1_epi32(-1))); }
  static M both(M a, M b) { return _mm256_and_ps(a, b); }
  static M either(M a, M b) { return _mm256_or_ps(a, b); }
  static M but_not(M a, M b) { return _mm256_andnot_ps(b, a); }
  static void store_bytes(unsigned char *fg, M m) {
    const uint64_t bytes = kByteMasks.of[_mm256_movemask_ps(m)];
    __builtin_memcpy(fg, &bytes, 8);
  }
};

}  // namespace

int mog_span_avx2(const float *in_r, const float *in_g, const float *in_b, int n, unsigned char *fg,
                  const float *win, const float *min, const float *vin, float *wout, float *mout,
                  float *vout) {
  return mog_span<Avx2>(in_r, in_g, in_b, n, fg, win, min, vin, wout, mout, vout);
}
