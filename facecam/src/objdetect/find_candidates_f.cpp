// Software model of the candidate finder: the accelerator's scan over the classifier
// tables in pmem, for a picture of any size up to 2048 columns, with exact integer
// rectangle sums.
#include <math.h>

#include <memory>

#include "ap_video.h"
#include "haar_debug.h"
#include "haar_detect.h"
#include "linebuffer.h"

namespace {

constexpr int kMaxColumns = 2048;

typedef ap_linebuffer_win<int, WINDOW_SPAN, kMaxColumns> sum_buffer;
typedef ap_linebuffer_win<float, WINDOW_SPAN, kMaxColumns> sqsum_buffer;

// A rectangle of the window's integral values, (a + d) - b - c, formed in integers and
// converted once. The sum wraps like the 32-bit integral image it comes from.
float rect_sum(const sum_buffer &lb, int tly, int tlx, int bry, int brx) {
  const unsigned a = (unsigned)lb.win.getval(tly, tlx), b = (unsigned)lb.win.getval(tly, brx);
  const unsigned c = (unsigned)lb.win.getval(bry, tlx), d = (unsigned)lb.win.getval(bry, brx);
  return (float)(int)((a + d) - b - c);
}

float rect_term(const sum_buffer &lb, const win_rect_t &r, float weight) {
  return rect_sum(lb, r.tly, r.tlx, r.bry, r.brx) * weight;
}

struct Normalisation {
  float mean, variance_norm_factor;
};

Normalisation normalise(const sum_buffer &S, const sqsum_buffer &Q) {
  const cv::Rect &e = pmem.equRect;
  const int x0 = e.x, y0 = e.y, x1 = e.x + e.width, y1 = e.y + e.height;
  const float mean = rect_sum(S, y0, x0, y1, x1) * pmem.inv_window_area;
  const float variance =
      (((Q.win.getval(y0, x0) - Q.win.getval(y0, x1)) - Q.win.getval(y1, x0)) + Q.win.getval(y1, x1)) *
          pmem.inv_window_area -
      mean * mean;
  return {mean, variance >= 0.0f ? sqrtf(variance) : 1.0f};
}

bool window_passes(const sum_buffer &S, float variance_norm_factor) {
  for (unsigned i = 0; i < pmem.stagenum; i++) {
    const stage_t &s = pmem.stages[i];
    float stage_sum = 0.0f;
    for (int j = 0; j < s.nodcnt; j++) {
      const float t = s.node_treshold[j] * variance_norm_factor;
      float feature = rect_term(S, s.rect[j][0], s.weight[j][0]) + rect_term(S, s.rect[j][1], s.weight[j][1]);
      if (s.rect[j][2].brx != s.rect[j][2].tlx)
        feature = feature + rect_term(S, s.rect[j][2], s.weight[j][2]);
      stage_sum += feature < t ? s.alpha[j][0] : s.alpha[j][1];
    }
    if (s.treshold > stage_sum) return false;
  }
  return true;
}

bool inside_window(const win_rect_t &r) {
  return r.tlx <= r.brx && r.tly <= r.bry && r.brx <= WINDOW_SIZE && r.bry <= WINDOW_SIZE;
}

// The tables must describe a 20 x 20 window, or the model would read beyond its own.
void check_tables() {
  const cv::Rect &e = pmem.equRect;
  bool fits = pmem.stagenum <= STAGE_CLASSIFIER_MAXSTAGES && e.x >= 0 && e.y >= 0 && e.width >= 0 &&
              e.height >= 0 && e.x + e.width <= WINDOW_SIZE && e.y + e.height <= WINDOW_SIZE;
  for (unsigned i = 0; fits && i < pmem.stagenum; i++) {
    const stage_t &s = pmem.stages[i];
    fits = s.nodcnt >= 0 && s.nodcnt <= STAGE_CLASSIFIER_MAXNODES;
    for (int j = 0; fits && j < s.nodcnt; j++)
      for (int k = 0; k < 3; k++) fits = fits && inside_window(s.rect[j][k]);
  }
  if (!fits) CV_Error(cv::Error::StsBadArg, "The classifier tables in pmem do not describe a 20 x 20 window");
}

}  // namespace

namespace cv {

void find_candidates_f(cv::Mat sum1, cv::Mat sqsum1, unsigned int *candidates, std::vector<cv::Rect> *vec) {
  if (!candidates) CV_Error(cv::Error::StsNullPtr, "No candidate count");
  if (sum1.type() != CV_32SC1 || sqsum1.type() != CV_32FC1 || sum1.size() != sqsum1.size())
    CV_Error(cv::Error::StsUnmatchedSizes, "Expected a CV_32SC1 and a CV_32FC1 integral image of one size");
  if (sum1.cols > kMaxColumns) CV_Error(cv::Error::StsOutOfRange, "The integral images exceed 2048 columns");
  check_tables();

  // Two 21-row buffers of 2048 columns: too large for every thread's stack.
  struct Buffers {
    sum_buffer lb_sum;
    sqsum_buffer lb_sqsum;
  };
  const std::unique_ptr<Buffers> b(new Buffers);
  for (int row = 0; row < sum1.rows; row++) {
    const int *s = sum1.ptr<int>(row);
    const float *q = sqsum1.ptr<float>(row);
    for (int col = 0; col < sum1.cols; col++) {
      b->lb_sum.insert_top(s[col]);
      b->lb_sqsum.insert_top(q[col]);
      if (row < WINDOW_SIZE || col < WINDOW_SIZE) continue;
      const int x = col - WINDOW_SIZE, y = row - WINDOW_SIZE;
      const Normalisation n = normalise(b->lb_sum, b->lb_sqsum);
      if (x < DEBUG_COLS && y < DEBUG_ROWS) {
        dmean[y][x][0] = n.mean;
        dvnf[y][x][0] = n.variance_norm_factor;
      }
      if (window_passes(b->lb_sum, n.variance_norm_factor)) {
        if (vec) vec->push_back(cv::Rect(x, y, WINDOW_SIZE, WINDOW_SIZE));
        *candidates = *candidates + 1;
      }
    }
    b->lb_sum.lf();
    b->lb_sqsum.lf();
  }
}

}  // namespace cv
