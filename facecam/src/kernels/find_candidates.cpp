#include <math.h>

#include "ap_video.h"
#include "face_kernels.h"
#include "linebuffer.h"

namespace {

// Generated from the trained cascade at build time; internal to the accelerator.
#include "stage_classifier_rom.h"

static_assert(EQURECT_X == 1 && EQURECT_Y == 1 && EQURECT_WIDTH == WINDOW_SIZE - 2 &&
                  EQURECT_HEIGHT == WINDOW_SIZE - 2,
              "the classifier tables were generated for another window size");

typedef ap_linebuffer_col<float, WINDOW_SPAN, SUM_COLS> integral_buffer;

// Integral values of the window whose left column is x: row r, column c of its 21 x 21.
struct window_view {
  const integral_buffer &lb;
  int x;
  float operator()(int r, int c) const { return lb.getval(r, x + c); }
};

float rect_term(const window_view &S, unsigned word, float weight) {
  const win_rect_t r = unpack_win_rect(word);
  return (((S(r.tly, r.tlx) - S(r.tly, r.brx)) - S(r.bry, r.tlx)) + S(r.bry, r.brx)) * weight;
}

// Runs the cascade on one window; true when it passes every stage.
bool window_passes(const window_view &S, const window_view &Q) {
  const int x0 = EQURECT_X, y0 = EQURECT_Y;
  const int x1 = EQURECT_X + EQURECT_WIDTH, y1 = EQURECT_Y + EQURECT_HEIGHT;
  const float mean = (((S(y0, x0) - S(y0, x1)) - S(y1, x0)) + S(y1, x1)) * INV_WIN_AREA;
  const float variance = (((Q(y0, x0) - Q(y0, x1)) - Q(y1, x0)) + Q(y1, x1)) * INV_WIN_AREA - mean * mean;
  // A variance of exactly 0 gives 0, so every node threshold becomes 0; only a
  // negative one, which can only come from rounding, falls back to 1.
  const float variance_norm_factor = variance >= 0.0f ? sqrtf(variance) : 1.0f;

  int j = 0;
  for (int i = 0; i < STAGE_NUM; i++) {
    float stage_sum = 0.0f;
    for (int n = 0; n < nodcnt[i]; n++, j++) {
      const float t = node_treshold[j] * variance_norm_factor;
      // The third rectangle is always evaluated; a two-rectangle feature has weight 0 there.
      const float a = rect_term(S, rect_0[j], weight_0[j]);
      const float b = rect_term(S, rect_1[j], weight_1[j]);
      const float c = rect_term(S, rect_2[j], weight_2[j]);
      const float feature = (a + b) + c;
      stage_sum += feature < t ? alpha_0[j] : alpha_1[j];
    }
    if (fthreshold[i] > stage_sum) return false;
  }
  return true;
}

}  // namespace

void find_candidates_hls(int *sum1, float *sqsum1, unsigned int *pt) {
  integral_buffer lb_sum, lb_sqsum;
  unsigned int count = 0;
  for (int i = 0; i < CANDIDATE_WORDS; i++) pt[i] = 0;

  for (int row = 0; row < SUM_ROWS; row++) {
    int strip_cnt = 0;
    for (int col = 0; col < SUM_COLS; col++) {
      lb_sum.insert_top((float)sum1[row * SUM_COLS + col]);
      lb_sqsum.insert_top(sqsum1[row * SUM_COLS + col]);
      // A window is complete once its bottom-right integral value has been inserted.
      if (row >= WINDOW_SIZE && col >= WINDOW_SIZE) {
        const bool passed = window_passes({lb_sum, strip_cnt}, {lb_sqsum, strip_cnt});
        const unsigned x = (unsigned)strip_cnt, y = (unsigned)(row - WINDOW_SIZE);
        strip_cnt = strip_cnt + 1;
        if (passed && count < MAX_CANDIDATES) {
          count = count + 1;
          pt[count] = pack_candidate(x, y);
          pt[0] = count;
        }
      }
    }
    lb_sum.lf();
    lb_sqsum.lf();
  }
}
