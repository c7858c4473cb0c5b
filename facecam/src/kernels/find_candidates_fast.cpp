/*
 * Finds candidate windows four at a time in SSE2 lanes, or passes the scan to the AVX2 twin when
 * that was built and may run. Without SSE2 the choice is between the NEON scan and the plain body.
 * The rows can be split into parts, each writing its own list, and the merge at the end joins two
 * such lists into one.
 */
#include <math.h>

#include "face_kernels.h"
#include "vector_units.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

#include "stage_classifier_rom.h"

struct Lanes {
  typedef __m128 vec;
  static constexpr int lanes = 4;
  static vec load(const float *p) { return _mm_loadu_ps(p); }
  static vec set1(float v) { return _mm_set1_ps(v); }
  static vec zero() { return _mm_setzero_ps(); }
  static vec add(vec a, vec b) { return _mm_add_ps(a, b); }
  static vec sub(vec a, vec b) { return _mm_sub_ps(a, b); }
  static vec mul(vec a, vec b) { return _mm_mul_ps(a, b); }
  static vec sqrt(vec a) { return _mm_sqrt_ps(a); }
  static vec cmplt(vec a, vec b) { return _mm_cmplt_ps(a, b); }
  static vec cmpgt(vec a, vec b) { return _mm_cmpgt_ps(a, b); }
  static vec cmpge(vec a, vec b) { return _mm_cmpge_ps(a, b); }
  // The first operand is the one inverted: windows_pass puts the failed lanes there, which clears
  // them from the live ones.
  static vec andnot(vec a, vec b) { return _mm_andnot_ps(a, b); }
  static vec select(vec mask, vec a, vec b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
  static int movemask(vec a) { return _mm_movemask_ps(a); }
  // The first n lanes set.
  static vec first(int n) {
    // With 90 columns and a window of 20, the vector at x = 68 gets n = 2: lanes 0 and 1 are set,
    // and columns 70 and 71 are masked off.
    return _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(n), _mm_setr_epi32(0, 1, 2, 3)));
  }
};

#include "find_candidates_lanes.h"

}  // namespace

void find_candidates_hls_sse2_part(int *sum1, float *sqsum1, int part, int parts, unsigned int *pt) {
  scan_windows<Lanes>(sum1, sqsum1, pt, part, parts);
}

bool find_candidates_have_avx2() {
  extern const bool find_candidates_avx2_built;
  return find_candidates_avx2_built && accel::may_use(accel::vector_unit::avx2);
}

// Eight lanes where the twins may use AVX2, else four; both give the body's list.
void find_candidates_hls_fast_part(int *sum1, float *sqsum1, int part, int parts, unsigned int *pt) {
  (find_candidates_have_avx2() ? find_candidates_hls_avx2_part : find_candidates_hls_sse2_part)(
      sum1, sqsum1, part, parts, pt);
}

#else

void find_candidates_hls_sse2_part(int *sum1, float *sqsum1, int part, int parts, unsigned int *pt) {
  find_candidates_hls_part(sum1, sqsum1, part, parts, pt);
}
bool find_candidates_have_avx2() { return false; }
void find_candidates_hls_fast_part(int *sum1, float *sqsum1, int part, int parts, unsigned int *pt) {
  (accel::may_use(accel::vector_unit::neon) ? find_candidates_hls_neon_part : find_candidates_hls_part)(
      sum1, sqsum1, part, parts, pt);
}

#endif

void find_candidates_hls_fast(int *sum1, float *sqsum1, unsigned int *pt) {
  find_candidates_hls_fast_part(sum1, sqsum1, 0, 1, pt);
}
void find_candidates_hls_sse2(int *sum1, float *sqsum1, unsigned int *pt) {
  find_candidates_hls_sse2_part(sum1, sqsum1, 0, 1, pt);
}

// Rows are dealt to the parts in turn, so each list is in scan order and the two interleave
// by row.
void merge_candidates(const unsigned int *a, const unsigned int *b, unsigned int *pt) {
  // Scan order: by row (the low half of a word), then by column.
  auto scan_key = [](unsigned w) { return (w & 0xFFFF) << 16 | w >> 16; };
  // Merging into a local array lets pt be the same list as a or b, and leaves zeros in the words
  // after the last candidate.
  unsigned int merged[CANDIDATE_WORDS] = {};
  unsigned i = 1, j = 1, count = 0;
  while (count < MAX_CANDIDATES && (i <= a[0] || j <= b[0])) {
    // The row must lead the key: column 9 of row 2 gives 0x20009 and column 0 of row 3 gives
    // 0x30000, so row 2 goes first although its packed word is the larger.
    const bool from_a = j > b[0] || (i <= a[0] && scan_key(a[i]) < scan_key(b[j]));
    merged[++count] = from_a ? a[i++] : b[j++];
  }
  merged[0] = count;
  for (int k = 0; k < CANDIDATE_WORDS; k++) pt[k] = merged[k];
}
