// Hidden cascade: the trained cascade prepared for evaluation, its stage tree checked,
// and its images set at a scale.
#include <cmath>
#include <cstdint>
#include <string>

#include "haar.h"

namespace haar {

// Returns an empty string for a sound tree, otherwise the first fault found. Parents point
// backwards, next links point forwards among siblings, and no stage is the next of two others; the
// tree walk in evaluate_window relies on these rules to end.
std::string stage_tree_fault(const std::vector<HaarStageClassifier> &stages) {
  const int count = (int)stages.size();
  std::vector<int> named_by(count, -1);  // the stage whose next names this one
  for (int i = 0; i < count; i++) {
    const HaarStageClassifier &s = stages[i];
    const std::string at = "stage " + std::to_string(i) + ": ";
    // A parent of -1 marks a root. Requiring an earlier index also rules out a stage that is its
    // own parent.
    if (s.parent < -1 || s.parent >= i)
      return at + "the parent stage " + std::to_string(s.parent) + " is not an earlier one";
    if (s.next == -1) continue;
    if (s.next <= i || s.next >= count)
      return at + "the next stage " + std::to_string(s.next) + " is not a later one";
    // The range check above must come first, since s.next is used as an index here.
    if (stages[s.next].parent != s.parent)
      return at + "the next stage " + std::to_string(s.next) + " is not a sibling (its parent is " +
             std::to_string(stages[s.next].parent) + ", not " + std::to_string(s.parent) + ")";
    if (named_by[s.next] >= 0)
      return at + "the next stage " + std::to_string(s.next) + " is already the next of stage " +
             std::to_string(named_by[s.next]);
    named_by[s.next] = i;
  }
  return "";
}

// Copies the trained cascade into evaluation form at scale 1, without image pointers;
// cvSetImagesForHaarClassifierCascade adds those and recomputes rectangles and weights for its
// scale. Throws CascadeError for a window or stage tree it cannot use.
HidHaarClassifierCascade create_hid_haar_classifier_cascade(const HaarClassifierCascade &cascade) {
  const cv::Size win = cascade.orig_window_size;
  // The normalisation rectangle leaves a one-pixel border, so 3 x 3 is the smallest window that
  // gives it a non-zero area, here 1 x 1.
  if (win.width < 3 || win.height < 3) throw CascadeError("the window must be at least 3 x 3");
  const std::string tree = stage_tree_fault(cascade.stage_classifier);
  if (!tree.empty()) throw CascadeError(tree);
  HidHaarClassifierCascade hid;
  hid.orig_window_size = win;
  hid.scale = 1.0;
  hid.real_window_size = win;
  hid.equRect = cv::Rect(1, 1, win.width - 2, win.height - 2);
  const double weight_scale = 1.0 / ((double)hid.equRect.width * hid.equRect.height);
  hid.inv_window_area = weight_scale;

  for (const HaarStageClassifier &stage : cascade.stage_classifier) {
    HidHaarStageClassifier hs;
    // The bias is folded in once here, so evaluation compares against the stored threshold with no
    // tolerance of its own.
    hs.threshold = (float)(stage.threshold - kStageThresholdBias);
    hs.parent = stage.parent;
    hs.next = stage.next;
    for (const HaarClassifier &c : stage.classifier) {
      HidHaarClassifier hc;
      hc.alpha = c.alpha;
      if (!c.is_stump()) hid.is_stump_based = false;
      for (int k = 0; k < c.count(); k++) {
        const HaarFeature &f = c.haar_feature[k];
        HidHaarTreeNode n;
        n.tilted = f.tilted;
        n.rect_count = f.rect_count;
        n.threshold = c.threshold[k];
        n.left = c.left[k];
        n.right = c.right[k];
        if (f.tilted) hid.has_tilted_features = true;
        if (f.rect_count > 2) hs.two_rects = false;
        // Stored weights are single precision; the first is formed from the stored others
        // in double precision.
        const double correction_ratio = weight_scale * (f.tilted ? 0.5 : 1.0);
        // The first rectangle's trained weight is not used: its weight is chosen so that all
        // weighted areas add up to zero and a uniform picture gives no response. With areas 108
        // and 36, a second weight of 3 and a 20 x 20 window, the second becomes 3 / 324 and the
        // first -(36 * 3 / 324) / 108 = -1 / 324.
        double sum0 = 0.0, area0 = 0.0;
        for (int r = 0; r < f.rect_count; r++) {
          n.rect[r].r = f.rect[r].r;
          const double area = (double)f.rect[r].r.width * f.rect[r].r.height;
          if (r == 0) {
            area0 = area;
          } else {
            n.rect[r].weight = (float)(f.rect[r].weight * correction_ratio);
            sum0 += n.rect[r].weight * area;
          }
        }
        n.rect[0].weight = (float)(-sum0 / area0);
        hc.node.push_back(n);
      }
      hs.classifier.push_back(std::move(hc));
    }
    hid.stage_classifier.push_back(std::move(hs));
  }
  // Child links need the whole list, so they are made in a second pass. Going upwards, the first
  // stage that names a parent becomes its child, and its siblings are reached through next.
  // Parents -1, 0, 0 with stage 1's next set to 2 give stage 0 the child 1 and mark the cascade as
  // a tree; a plain chain has no next and is not one.
  for (int i = 0; i < (int)hid.stage_classifier.size(); i++) {
    HidHaarStageClassifier &hs = hid.stage_classifier[i];
    if (hs.next >= 0) hid.is_tree = true;
    if (hs.parent >= 0 && hid.stage_classifier[hs.parent].child < 0)
      hid.stage_classifier[hs.parent].child = i;
  }
  return hid;
}

void create_hidden_cascade(HaarClassifierCascade &cascade) {
  // The hidden cascade is built once and kept. Later changes to trained thresholds, leaf values or
  // stage links are not picked up while it exists.
  if (cascade.hid_cascade) return;
  try {
    // The pointer is assigned after the build has succeeded, so a cascade that is refused still
    // has no hidden one.
    cascade.hid_cascade =
        std::make_unique<HidHaarClassifierCascade>(create_hid_haar_classifier_cascade(cascade));
  } catch (const CascadeError &e) {
    CV_Error(cv::Error::StsBadArg, std::string("Invalid classifier cascade: ") + e.what());
  }
}

}  // namespace haar

namespace {

const int *sum_elem_ptr(const cv::Mat &m, int row, int col) { return m.ptr<int>(row) + col; }
const double *sqsum_elem_ptr(const cv::Mat &m, int row, int col) { return m.ptr<double>(row) + col; }

}  // namespace

// Works in two passes: the first scales the rectangles, rebalances the weights and finds how far
// the features reach, the second turns corners into pointers. The pointers depend on the total
// reach, so the passes cannot be merged. Call it again whenever the images or the scale change.
void cvSetImagesForHaarClassifierCascade(CvHaarClassifierCascade *cascade, const CvArr *_sum,
                                         const CvArr *_sqsum, const CvArr *_tilted_sum, double scale) {
  if (!cascade) CV_Error(cv::Error::StsNullPtr, "Invalid classifier cascade");
  // Written as a negation so that a NaN scale is refused too.
  if (!(scale > 0)) CV_Error(cv::Error::StsOutOfRange, "Scale must be positive");
  if (!_sum || !_sqsum) CV_Error(cv::Error::StsNullPtr, "NULL integral image");
  const cv::Mat sum = cv::cvarrToMat(_sum), sqsum = cv::cvarrToMat(_sqsum);
  if (sum.size() != sqsum.size())
    CV_Error(cv::Error::StsUnmatchedSizes, "All integral images must have the same size");
  if (sqsum.type() != CV_64FC1 || sum.type() != CV_32SC1)
    CV_Error(cv::Error::StsUnsupportedFormat,
             "Only (32s, 64f, 32s) combination of (sum,sqsum,tilted_sum) formats is allowed");
  haar::create_hidden_cascade(*cascade);
  haar::HidHaarClassifierCascade &hid = *cascade->hid_cascade;
  cv::Mat tilted;
  if (hid.has_tilted_features) {
    if (!_tilted_sum)
      CV_Error(cv::Error::StsNullPtr, "The cascade has tilted features: a tilted integral image is needed");
    tilted = cv::cvarrToMat(_tilted_sum);
    if (tilted.type() != CV_32SC1)
      CV_Error(cv::Error::StsUnsupportedFormat,
               "Only (32s, 64f, 32s) combination of (sum,sqsum,tilted_sum) formats is allowed");
    if (tilted.size() != sum.size())
      CV_Error(cv::Error::StsUnmatchedSizes, "All integral images must have the same size");
  }

  const cv::Size win = cascade->orig_window_size;
  // For a 20 x 20 window, scale 1 gives an 18 x 18 rectangle at (1, 1), and scale 1.5 gives 27 x
  // 27 at (2, 2). The area below is taken from the rounded size, so it matches the pixels actually
  // summed.
  const cv::Rect equRect(cvRound(scale), cvRound(scale), cvRound((win.width - 2) * scale),
                         cvRound((win.height - 2) * scale));
  if (equRect.width <= 0 || equRect.height <= 0)
    CV_Error(cv::Error::StsOutOfRange, "The window is too small at this scale");
  const double weight_scale = 1.0 / ((double)equRect.width * equRect.height);

  // Every corner at this scale, relative to the window's top-left corner, before any
  // pointer is formed: the furthest reach bounds the windows that may be evaluated.
  struct Corners {
    cv::Point p[4];
  };
  std::vector<std::vector<std::vector<Corners>>> corners(hid.stage_classifier.size());
  cv::Size extent(equRect.x + equRect.width, equRect.y + equRect.height);
  for (size_t i = 0; i < hid.stage_classifier.size(); i++) {
    haar::HidHaarStageClassifier &hs = hid.stage_classifier[i];
    corners[i].resize(hs.classifier.size());
    for (size_t j = 0; j < hs.classifier.size(); j++) {
      haar::HidHaarClassifier &hc = hs.classifier[j];
      // Hidden and trained cascades share their stage, classifier and node indices. Scaling starts
      // from the trained rectangles each time, so rounding does not build up over repeated calls.
      const haar::HaarClassifier &trained = cascade->stage_classifier[i].classifier[j];
      // One flat list per classifier: the rectangles of node l start at l * kFeatureMaxRects, and
      // slots beyond rect_count go unused.
      corners[i][j].resize(hc.node.size() * haar::kFeatureMaxRects);
      for (size_t l = 0; l < hc.node.size(); l++) {
        haar::HidHaarTreeNode &n = hc.node[l];
        const haar::HaarFeature &f = trained.haar_feature[l];
        const double correction_ratio = weight_scale * (f.tilted ? 0.5 : 1.0);
        double sum0 = 0.0, area0 = 0.0;
        for (int k = 0; k < n.rect_count; k++) {
          const cv::Rect &r = f.rect[k].r;
          const cv::Rect tr(cvRound(r.x * scale), cvRound(r.y * scale), cvRound(r.width * scale),
                            cvRound(r.height * scale));
          Corners &c = corners[i][j][l * haar::kFeatureMaxRects + k];
          if (!f.tilted) {
            c.p[0] = {tr.x, tr.y};
            c.p[1] = {tr.x + tr.width, tr.y};
            c.p[2] = {tr.x, tr.y + tr.height};
            c.p[3] = {tr.x + tr.width, tr.y + tr.height};
          } else {
            // A tilted rectangle runs down-right by its width and down-left by its height. With x
            // = 5, y = 2, width 3 and height 2 the corners are (5, 2), (3, 4), (8, 5) and (6, 7).
            // It covers twice width * height, hence the factor 0.5 in correction_ratio.
            c.p[0] = {tr.x, tr.y};
            c.p[1] = {tr.x - tr.height, tr.y + tr.height};
            c.p[2] = {tr.x + tr.width, tr.y + tr.width};
            c.p[3] = {tr.x + tr.width - tr.height, tr.y + tr.width + tr.height};
          }
          for (const cv::Point &p : c.p) {
            // A negative corner would lie before the window's own origin, which a tilted rectangle
            // can reach by running left. Reaching too far right or down is no error here; it goes
            // into extent and limits the windows evaluated.
            if (p.x < 0 || p.y < 0)
              CV_Error(cv::Error::StsOutOfRange,
                       "A rectangle of the cascade leaves the window at this scale");
            extent.width = std::max(extent.width, p.x);
            extent.height = std::max(extent.height, p.y);
          }
          n.rect[k].r = tr;
          n.rect[k].weight = (float)(f.rect[k].weight * correction_ratio);
          if (k == 0)
            area0 = (double)tr.width * tr.height;
          else
            sum0 += n.rect[k].weight * (double)tr.width * tr.height;
        }
        // Rounding each side can change the ratio of the areas, so the balance is worked out again
        // from the scaled rectangles.
        n.rect[0].weight = (float)(-sum0 / area0);
      }
    }
  }

  cascade->scale = scale;
  cascade->real_window_size = cv::Size(cvRound(win.width * scale), cvRound(win.height * scale));
  hid.scale = scale;
  hid.real_window_size = cascade->real_window_size;
  hid.equRect = equRect;
  hid.inv_window_area = weight_scale;
  hid.extent = extent;
  // These matrix headers refer to the caller's pixels without copying them, so the arrays must
  // outlive every evaluation that uses them.
  hid.sum = sum;
  hid.sqsum = sqsum;
  hid.tilted = tilted;

  // Pointers are formed only when the window at (0, 0) lies inside the images; otherwise
  // no window can be evaluated and they stay null.
  const bool fits = extent.width < sum.cols && extent.height < sum.rows;
  const auto ptr = [&](const cv::Mat &m, cv::Point p) { return fits ? sum_elem_ptr(m, p.y, p.x) : nullptr; };
  const auto qptr = [&](cv::Point p) { return fits ? sqsum_elem_ptr(sqsum, p.y, p.x) : nullptr; };
  // The corners follow the same order as the rectangle corners, top left, top right, bottom left,
  // bottom right, which the signs in rect_sum expect.
  const cv::Point e0(equRect.x, equRect.y), e1(equRect.x + equRect.width, equRect.y),
      e2(equRect.x, equRect.y + equRect.height), e3(equRect.x + equRect.width, equRect.y + equRect.height);
  hid.p0 = ptr(sum, e0), hid.p1 = ptr(sum, e1), hid.p2 = ptr(sum, e2), hid.p3 = ptr(sum, e3);
  hid.pq0 = qptr(e0), hid.pq1 = qptr(e1), hid.pq2 = qptr(e2), hid.pq3 = qptr(e3);
  for (size_t i = 0; i < hid.stage_classifier.size(); i++)
    for (size_t j = 0; j < hid.stage_classifier[i].classifier.size(); j++) {
      haar::HidHaarClassifier &hc = hid.stage_classifier[i].classifier[j];
      for (size_t l = 0; l < hc.node.size(); l++) {
        haar::HidHaarTreeNode &n = hc.node[l];
        // tilted is empty when the cascade has no tilted features, and in that case no node
        // selects it.
        const cv::Mat &image = n.tilted ? tilted : sum;
        for (int k = 0; k < n.rect_count; k++) {
          const Corners &c = corners[i][j][l * haar::kFeatureMaxRects + k];
          n.rect[k].p0 = ptr(image, c.p[0]);
          n.rect[k].p1 = ptr(image, c.p[1]);
          n.rect[k].p2 = ptr(image, c.p[2]);
          n.rect[k].p3 = ptr(image, c.p[3]);
        }
      }
    }
}
