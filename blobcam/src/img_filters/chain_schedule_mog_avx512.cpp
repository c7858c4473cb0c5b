// The model's lanes sixteen at a time with AVX-512. This file alone is built for
// AVX-512; it is called only where the processor has it.
//
// The compiler's own AVX-512 intrinsics pass an undefined vector as the unused merge
// source of unmasked operations, which its flow analysis reports once inlined here.
#pragma GCC diagnostic ignored "-Wuninitialized"

#include <immintrin.h>

#include "chain_schedule_internal.h"
#include "chain_schedule_mog_lanes.h"

namespace {

struct Avx512 {
  using V = __m512;
  using M = __mmask16;
  static constexpr int N = 16;

  // 4x4 transposes inside each 128-bit quarter.
  static void transpose4(V &a, V &b, V &c, V &d) {
    const V t0 = _mm512_unpacklo_ps(a, b), t1 = _mm512_unpacklo_ps(c, d);
    const V t2 = _mm512_unpackhi_ps(a, b), t3 = _mm512_unpackhi_ps(c, d);
    a = _mm512_shuffle_ps(t0, t1, 0x44);
    b = _mm512_shuffle_ps(t0, t1, 0xEE);
    c = _mm512_shuffle_ps(t2, t3, 0x44);
    d = _mm512_shuffle_ps(t2, t3, 0xEE);
  }
  // Four consecutive floats of pixels p, p + 4, p + 8 and p + 12.
  static V gather(const float *base, int stride, int p) {
    V v = _mm512_castps128_ps512(_mm_loadu_ps(base + p * stride));
    v = _mm512_insertf32x4(v, _mm_loadu_ps(base + (p + 4) * stride), 1);
    v = _mm512_insertf32x4(v, _mm_loadu_ps(base + (p + 8) * stride), 2);
    return _mm512_insertf32x4(v, _mm_loadu_ps(base + (p + 12) * stride), 3);
  }
  static void scatter(float *base, int stride, int p, V v) {
    _mm_storeu_ps(base + p * stride, _mm512_castps512_ps128(v));
    _mm_storeu_ps(base + (p + 4) * stride, _mm512_extractf32x4_ps(v, 1));
    _mm_storeu_ps(base + (p + 8) * stride, _mm512_extractf32x4_ps(v, 2));
    _mm_storeu_ps(base + (p + 12) * stride, _mm512_extractf32x4_ps(v, 3));
  }

  static V load(const float *p) { return _mm512_loadu_ps(p); }
  static V set1(float f) { return _mm512_set1_ps(f); }
  static V add(V a, V b) { return _mm512_add_ps(a, b); }
  static V sub(V a, V b) { return _mm512_sub_ps(a, b); }
  static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
  static M lt(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
  static M gt(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
  static V select(M m, V if_set, V if_clear) { return _mm512_mask_blend_ps(m, if_clear, if_set); }
  static M none() { return 0; }
  static M invert(M m) { return static_cast<M>(~m); }
  static M both(M a, M b) { return a & b; }
  static M either(M a, M b) { return a | b; }
  static M but_not(M a, M b) { return a & static_cast<M>(~b); }
  static void store_bytes(unsigned char *fg, M m) {
    const uint64_t bytes[2] = {kByteMasks.of[m & 0xFF], kByteMasks.of[m >> 8]};
    __builtin_memcpy(fg, bytes, 16);
  }
};

}  // namespace

int mog_span_avx512(const float *in_r, const float *in_g, const float *in_b, int n, unsigned char *fg,
                    const float *win, const float *min, const float *vin, float *wout, float *mout,
                    float *vout) {
  return mog_span<Avx512>(in_r, in_g, in_b, n, fg, win, min, vin, wout, mout, vout);
}
