// The candidate finder's scan eight windows at a time. This file alone is compiled for
// AVX2; it runs only where find_candidates_have_avx2() says the processor has it.
#include "face_kernels.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace {

#include "stage_classifier_rom.h"

struct Lanes {
  typedef __m256 vec;
  static constexpr int lanes = 8;
  static vec load(const float *p) { return _mm256_loadu_ps(p); }
  static vec set1(float v) { return _mm256_set1_ps(v); }
  static vec zero() { return _mm256_setzero_ps(); }
  static vec add(vec a, vec b) { return _mm256_add_ps(a, b); }
  static vec sub(vec a, vec b) { return _mm256_sub_ps(a, b); }
  static vec mul(vec a, vec b) { return _mm256_mul_ps(a, b); }
  static vec sqrt(vec a) { return _mm256_sqrt_ps(a); }
  static vec cmplt(vec a, vec b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
  static vec cmpgt(vec a, vec b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  static vec cmpge(vec a, vec b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
  static vec andnot(vec a, vec b) { return _mm256_andnot_ps(a, b); }
  static vec select(vec mask, vec a, vec b) { return _mm256_blendv_ps(b, a, mask); }
  static int movemask(vec a) { return _mm256_movemask_ps(a); }
  static vec first(int n) {
    return _mm256_castsi256_ps(
        _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
  }
};

#include "find_candidates_lanes.h"

}  // namespace

void find_candidates_hls_avx2_part(int *sum1, float *sqsum1, int part, int parts, unsigned int *pt) {
  scan_windows<Lanes>(sum1, sqsum1, pt, part, parts);
}

// Data, not code: the processor check must not run instructions it is checking for.
extern const bool find_candidates_avx2_built = true;

#else

void find_candidates_hls_avx2_part(int *sum1, float *sqsum1, int part, int parts, unsigned int *pt) {
  find_candidates_hls_part(sum1, sqsum1, part, parts, pt);
}

extern const bool find_candidates_avx2_built = false;

#endif

void find_candidates_hls_avx2(int *sum1, float *sqsum1, unsigned int *pt) {
  find_candidates_hls_avx2_part(sum1, sqsum1, 0, 1, pt);
}
