#include <math.h>

#include "face_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

#include "stage_classifier_rom.h"

// The whole integral images arrive before the scan, so windows read their values in place
// instead of through line buffers, four neighbouring windows at a time: one unaligned load
// at a corner's offset gives that corner of windows x .. x + 3. Each lane performs the
// body's single-precision operations in the body's order, so every decision is the same.
// The images are copied into rows of 92 so that the lanes past column 69 stay in bounds.
constexpr int kStride = SUM_COLS + 2;
constexpr int kNodes = sizeof node_treshold / sizeof node_treshold[0];

struct node_t {
  int corner[3][4];  // top-left, top-right, bottom-left, bottom-right of each rectangle
  float weight[3];
  float threshold, alpha_0, alpha_1;
};

struct cascade_t {
  node_t node[kNodes];
  cascade_t() {
    const unsigned *rects[3] = {rect_0, rect_1, rect_2};
    const float *weights[3] = {weight_0, weight_1, weight_2};
    for (int j = 0; j < kNodes; j++) {
      for (int k = 0; k < 3; k++) {
        const win_rect_t r = unpack_win_rect(rects[k][j]);
        node[j].corner[k][0] = r.tly * kStride + r.tlx;
        node[j].corner[k][1] = r.tly * kStride + r.brx;
        node[j].corner[k][2] = r.bry * kStride + r.tlx;
        node[j].corner[k][3] = r.bry * kStride + r.brx;
        node[j].weight[k] = weights[k][j];
      }
      node[j].threshold = node_treshold[j];
      node[j].alpha_0 = alpha_0[j];
      node[j].alpha_1 = alpha_1[j];
    }
  }
};

const cascade_t cascade;

inline __m128 corner_term(const float *S, const int *c, float weight) {
  const __m128 d = _mm_add_ps(
      _mm_sub_ps(_mm_sub_ps(_mm_loadu_ps(S + c[0]), _mm_loadu_ps(S + c[1])), _mm_loadu_ps(S + c[2])),
      _mm_loadu_ps(S + c[3]));
  return _mm_mul_ps(d, _mm_set1_ps(weight));
}

inline __m128 select(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// Bit i set when window x + i passes every stage.
int windows_pass(const float *S, const float *Q) {
  const int tl = EQURECT_Y * kStride + EQURECT_X, tr = EQURECT_Y * kStride + EQURECT_X + EQURECT_WIDTH;
  const int bl = (EQURECT_Y + EQURECT_HEIGHT) * kStride + EQURECT_X;
  const int br = (EQURECT_Y + EQURECT_HEIGHT) * kStride + EQURECT_X + EQURECT_WIDTH;
  const int equ[4] = {tl, tr, bl, br};
  const __m128 mean = corner_term(S, equ, INV_WIN_AREA);
  const __m128 variance = _mm_sub_ps(corner_term(Q, equ, INV_WIN_AREA), _mm_mul_ps(mean, mean));
  // Lanes with a negative variance take 1.0; their square root is never used.
  const __m128 norm =
      select(_mm_cmpge_ps(variance, _mm_setzero_ps()), _mm_sqrt_ps(variance), _mm_set1_ps(1.0f));

  __m128 alive = _mm_castsi128_ps(_mm_set1_epi32(-1));
  const node_t *n = cascade.node;
  for (int i = 0; i < STAGE_NUM; i++) {
    __m128 stage_sum = _mm_setzero_ps();
    for (const node_t *end = n + nodcnt[i]; n < end; n++) {
      const __m128 t = _mm_mul_ps(_mm_set1_ps(n->threshold), norm);
      const __m128 a = corner_term(S, n->corner[0], n->weight[0]);
      const __m128 b = corner_term(S, n->corner[1], n->weight[1]);
      const __m128 c = corner_term(S, n->corner[2], n->weight[2]);
      const __m128 feature = _mm_add_ps(_mm_add_ps(a, b), c);
      stage_sum = _mm_add_ps(
          stage_sum, select(_mm_cmplt_ps(feature, t), _mm_set1_ps(n->alpha_0), _mm_set1_ps(n->alpha_1)));
    }
    // A lane fails where the stage threshold is greater than its sum, as in the body.
    alive = _mm_andnot_ps(_mm_cmpgt_ps(_mm_set1_ps(fthreshold[i]), stage_sum), alive);
    if (_mm_movemask_ps(alive) == 0) return 0;
  }
  return _mm_movemask_ps(alive);
}

}  // namespace

void find_candidates_hls_fast(int *sum1, float *sqsum1, unsigned int *pt) {
  alignas(16) float sum[SUM_ROWS * kStride + 4] = {};
  alignas(16) float sqsum[SUM_ROWS * kStride + 4] = {};
  for (int r = 0; r < SUM_ROWS; r++)
    for (int c = 0; c < SUM_COLS; c++) {
      sum[r * kStride + c] = (float)sum1[r * SUM_COLS + c];
      sqsum[r * kStride + c] = sqsum1[r * SUM_COLS + c];
    }
  unsigned int count = 0;
  for (int i = 0; i < CANDIDATE_WORDS; i++) pt[i] = 0;
  for (int y = 0; y + WINDOW_SIZE < SUM_ROWS; y++)
    for (int x = 0; x + WINDOW_SIZE < SUM_COLS; x += 4) {
      const int passed = windows_pass(sum + y * kStride + x, sqsum + y * kStride + x);
      for (int lane = 0; lane < 4 && x + lane + WINDOW_SIZE < SUM_COLS; lane++) {
        if (!(passed >> lane & 1)) continue;
        if (count == MAX_CANDIDATES) return;
        count = count + 1;
        pt[count] = pack_candidate((unsigned)(x + lane), (unsigned)y);
        pt[0] = count;
      }
    }
}

#else

void find_candidates_hls_fast(int *sum1, float *sqsum1, unsigned int *pt) {
  find_candidates_hls(sum1, sqsum1, pt);
}

#endif
