// The library's evaluation of the hidden cascade on one window of the images set last.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "haar.h"

namespace haar {

namespace {

// Rectangle sums wrap like the 32-bit integral images they come from, so that no content
// of those images, however wrong, makes the arithmetic undefined.
int rect_sum(const int *p0, const int *p1, const int *p2, const int *p3, std::ptrdiff_t offset) {
  // Corners run top left, top right, bottom left, bottom right: values 10, 30, 25 and 70 give 10 -
  // 30 - 25 + 70 = 25.
  return (int)((unsigned)p0[offset] - (unsigned)p1[offset] - (unsigned)p2[offset] + (unsigned)p3[offset]);
}

// Element offsets that move pointers set for the window at (0, 0) to another window. Each image
// has its own because row strides can differ.
struct Offsets {
  std::ptrdiff_t sum, sqsum, tilted;
};

// The feature value of a node: each term a single-precision product, summed in double.
double feature_value(const HidHaarTreeNode &n, const Offsets &o) {
  const std::ptrdiff_t off = n.tilted ? o.tilted : o.sum;
  double sum = 0.0;
  // A null p0 marks the end of the rectangles in use.
  for (int k = 0; k < kFeatureMaxRects && n.rect[k].p0; k++) {
    const HidHaarFeatureRect &r = n.rect[k];
    sum += (float)rect_sum(r.p0, r.p1, r.p2, r.p3, off) * r.weight;
  }
  return sum;
}

double classifier_value(const HidHaarClassifier &c, double variance_norm_factor, const Offsets &o) {
  int idx = 0;
  do {
    const HidHaarTreeNode &n = c.node[idx];
    // Scaling the threshold by the window's deviation replaces dividing every feature value by it.
    const double t = n.threshold * variance_norm_factor;
    // A positive index names the next node; zero or a negative one ends the walk and is negated
    // into alpha, so -1 selects alpha[1] and 0 selects alpha[0]. Node 0 is the root, so no branch
    // needs to name it.
    idx = feature_value(n, o) < t ? n.left : n.right;
  } while (idx > 0);
  return c.alpha[-idx];
}

double stage_value(const HidHaarStageClassifier &s, double variance_norm_factor, const Offsets &o) {
  double sum = 0.0;
  for (const HidHaarClassifier &c : s.classifier) sum += classifier_value(c, variance_norm_factor, o);
  return sum;
}

}  // namespace

WindowEvaluation evaluate_window(const HaarClassifierCascade &cascade, cv::Point pt, int start_stage) {
  if (!cascade.hid_cascade || cascade.hid_cascade->sum.empty())
    CV_Error(cv::Error::StsNullPtr,
             "Hidden cascade has not been created.\nUse cvSetImagesForHaarClassifierCascade");
  const HidHaarClassifierCascade &hid = *cascade.hid_cascade;
  const int stages = (int)hid.stage_classifier.size();
  if (start_stage < 0 || start_stage > stages || (hid.is_tree && start_stage != 0))
    CV_Error(cv::Error::StsOutOfRange, "start_stage is not a stage of the cascade");

  WindowEvaluation e;
  const int reach_x = std::max(cascade.real_window_size.width, hid.extent.width);
  const int reach_y = std::max(cascade.real_window_size.height, hid.extent.height);
  // The reach includes the furthest corner of any feature, so the null pointers left by images
  // that are too small are not read: such images fail this test for every window.
  if (pt.x < 0 || pt.y < 0 || pt.x + reach_x >= hid.sum.cols || pt.y + reach_y >= hid.sum.rows) return e;

  Offsets o;
  // The step is in bytes, so it is divided down to elements: with 90 packed columns, window (10,
  // 5) gives 5 * 90 + 10 = 460.
  o.sum = pt.y * (std::ptrdiff_t)(hid.sum.step / sizeof(int)) + pt.x;
  o.sqsum = pt.y * (std::ptrdiff_t)(hid.sqsum.step / sizeof(double)) + pt.x;
  o.tilted = hid.tilted.empty() ? 0 : pt.y * (std::ptrdiff_t)(hid.tilted.step / sizeof(int)) + pt.x;

  e.mean = rect_sum(hid.p0, hid.p1, hid.p2, hid.p3, o.sum) * hid.inv_window_area;
  double variance = hid.pq0[o.sqsum] - hid.pq1[o.sqsum] - hid.pq2[o.sqsum] + hid.pq3[o.sqsum];
  variance = variance * hid.inv_window_area - e.mean * e.mean;
  // Rounding or inconsistent images can make the variance negative; the factor is then 1 and the
  // thresholds apply unscaled.
  e.variance_norm_factor = variance >= 0.0 ? std::sqrt(variance) : 1.0;

  // The stages were checked to form a tree (stage_tree_fault): no stage is entered twice.
  if (hid.is_tree) {
    int i = 0;
    while (i >= 0) {
      const HidHaarStageClassifier &s = hid.stage_classifier[i];
      e.stage_sum = stage_value(s, e.variance_norm_factor, o);
      // A pass descends to the child, and a negative child means a leaf was passed, so the window
      // is accepted. A failure climbs until some stage has a next sibling and tries that; running
      // out of parents rejects the window.
      if (e.stage_sum >= s.threshold) {
        i = s.child;
        continue;
      }
      while (i >= 0 && hid.stage_classifier[i].next < 0) i = hid.stage_classifier[i].parent;
      if (i < 0) {
        e.result = 0;
        return e;
      }
      i = hid.stage_classifier[i].next;
    }
  } else {
    for (int i = start_stage; i < stages; i++) {
      const HidHaarStageClassifier &s = hid.stage_classifier[i];
      e.stage_sum = stage_value(s, e.variance_norm_factor, o);
      if (e.stage_sum < s.threshold) {
        // Rejection at stage 0 gives 0, so a pass must be tested as greater than zero.
        e.result = -i;
        return e;
      }
    }
  }
  e.result = 1;
  return e;
}

}  // namespace haar

int cvRunHaarClassifierCascadeSum(const CvHaarClassifierCascade *cascade, CvPoint pt, double &stage_sum,
                                  int start_stage) {
  if (!cascade) CV_Error(cv::Error::StsNullPtr, "Invalid cascade pointer");
  // stage_sum receives the sum of the last stage evaluated, whether the window passed or not.
  const haar::WindowEvaluation e = haar::evaluate_window(*cascade, cv::Point(pt.x, pt.y), start_stage);
  stage_sum = e.stage_sum;
  return e.result;
}

int cvRunHaarClassifierCascade(const CvHaarClassifierCascade *cascade, CvPoint pt, int start_stage) {
  double stage_sum;
  return cvRunHaarClassifierCascadeSum(cascade, pt, stage_sum, start_stage);
}
