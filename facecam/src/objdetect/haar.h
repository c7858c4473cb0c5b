// Legacy Haar cascade: the trained cascade as read from a cascade file, and the hidden
// cascade that evaluation and the classifier-table export work from.
#ifndef FACECAM_HAAR_H
#define FACECAM_HAAR_H

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace haar {

// Most rectangles a feature may have.
constexpr int kFeatureMaxRects = 3;

// A cascade file that cannot be read, is malformed, or has a shape nothing here can use.
class CascadeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HaarFeatureRect {
  cv::Rect r;
  float weight = 0.0f;
};

// Up to three weighted rectangles in window coordinates; a tilted feature's rectangles
// are turned by 45 degrees about their top corner.
struct HaarFeature {
  bool tilted = false;
  int rect_count = 0;
  HaarFeatureRect rect[kFeatureMaxRects];
};

// One weak classifier: a tree of nodes, node 0 the root. A branch value above 0 names
// a child node (always later in the tree); 0 or below names the leaf -value in alpha.
struct HaarClassifier {
  std::vector<HaarFeature> haar_feature;
  std::vector<float> threshold;
  std::vector<int> left;
  std::vector<int> right;
  std::vector<float> alpha;

  int count() const { return (int)threshold.size(); }
  bool is_stump() const { return count() == 1; }
};

// A window fails the stage when the sum of its classifiers' outputs is below threshold.
// parent and next link the stages of a tree cascade; a plain chain has parent i - 1 and
// next -1.
struct HaarStageClassifier {
  float threshold = 0.0f;
  std::vector<HaarClassifier> classifier;
  int parent = -1;
  int next = -1;
};

// Hidden cascade: the trained one prepared for evaluation at one scale. Rectangle weights
// are divided by the area of the equalised rectangle (halved for tilted features) and the
// first rectangle's weight is corrected so that a feature over a flat window gives 0.
struct HidHaarFeatureRect {
  // Corners in the integral image set last (the tilted one for a tilted feature), for the
  // window at (0, 0); null until images are set, and for a missing third rectangle.
  const int *p0 = nullptr, *p1 = nullptr, *p2 = nullptr, *p3 = nullptr;
  float weight = 0.0f;
  cv::Rect r;  // the rectangle at the cascade's scale
};

struct HidHaarTreeNode {
  bool tilted = false;
  int rect_count = 0;
  HidHaarFeatureRect rect[kFeatureMaxRects];
  float threshold = 0.0f;
  int left = 0;
  int right = 0;
};

struct HidHaarClassifier {
  std::vector<HidHaarTreeNode> node;
  std::vector<float> alpha;
};

struct HidHaarStageClassifier {
  float threshold = 0.0f;  // trained threshold less a small bias
  bool two_rects = true;   // every feature of the stage has at most two rectangles
  std::vector<HidHaarClassifier> classifier;
  int parent = -1;
  int next = -1;
  int child = -1;  // the first stage whose parent this one is
};

struct HidHaarClassifierCascade {
  cv::Size orig_window_size;
  double scale = 1.0;
  cv::Size real_window_size;
  cv::Rect equRect;  // the window less a one-pixel border, at scale
  double inv_window_area = 0.0;
  bool is_stump_based = true;
  bool has_tilted_features = false;
  bool is_tree = false;  // some stage names a next one: a tree of stages, not a chain
  std::vector<HidHaarStageClassifier> stage_classifier;

  // The integral images set last: headers over the caller's buffers, which must outlive
  // every evaluation. p and pq are the equalised rectangle's corners in sum and sqsum.
  cv::Mat sum, sqsum, tilted;
  const int *p0 = nullptr, *p1 = nullptr, *p2 = nullptr, *p3 = nullptr;
  const double *pq0 = nullptr, *pq1 = nullptr, *pq2 = nullptr, *pq3 = nullptr;
  // Furthest integral column and row any rectangle reaches from the window's corner; at a
  // scale other than 1 rounding can take it one past the window.
  cv::Size extent;
};

// The trained cascade is also the library's legacy cascade handle: detection builds its
// hidden cascade on first use and keeps it, with the scale its images were set at.
struct HaarClassifierCascade {
  cv::Size orig_window_size;
  std::vector<HaarStageClassifier> stage_classifier;
  double scale = 1.0;
  cv::Size real_window_size;
  std::unique_ptr<HidHaarClassifierCascade> hid_cascade;

  int count() const { return (int)stage_classifier.size(); }

  HaarClassifierCascade() = default;
  HaarClassifierCascade(HaarClassifierCascade &&) = default;
  HaarClassifierCascade &operator=(HaarClassifierCascade &&) = default;
  // A copy is the trained cascade only; its hidden cascade is built again when needed.
  HaarClassifierCascade(const HaarClassifierCascade &other)
      : orig_window_size(other.orig_window_size),
        stage_classifier(other.stage_classifier),
        scale(other.scale),
        real_window_size(other.real_window_size) {}
  HaarClassifierCascade &operator=(const HaarClassifierCascade &other) {
    if (this != &other) {
      orig_window_size = other.orig_window_size;
      stage_classifier = other.stage_classifier;
      scale = other.scale;
      real_window_size = other.real_window_size;
      hid_cascade.reset();
    }
    return *this;
  }
};

// Reads a cascade in either of the library's file formats: the old one (type
// "opencv-haar-classifier": size, stages of trees of nodes that carry their features)
// and the newer one (type "opencv-cascade-classifier": stages of weak classifiers given
// as internal nodes and leaf values over a shared feature table), both in XML. Every
// count, index, number and rectangle is checked, and the stages must form a tree
// (stage_tree_fault); a fault throws CascadeError naming the file and the place. A file
// larger than kMaxCascadeFileBytes is refused unread.
HaarClassifierCascade load_haar_classifier_cascade(const std::string &path);

// The same from the file's bytes; `name` stands for the file in messages.
HaarClassifierCascade parse_haar_classifier_cascade(const std::string &bytes, const std::string &name);

// Some forty times the largest trained cascade there is (under 3 MB).
constexpr long long kMaxCascadeFileBytes = 128ll << 20;

// Why the stages' parent and next links do not form a tree that evaluation walks once,
// or "" when they do: every parent is an earlier stage, every next a later sibling (a
// stage of the same parent), and no stage is the next of two. A stage is then entered
// only from its parent (as the first stage naming it) or from the one stage whose next
// it is, each of those at most once, so the walk ends.
std::string stage_tree_fault(const std::vector<HaarStageClassifier> &stages);

// Bias taken off every stage threshold so that a stage sum equal to it still passes.
constexpr double kStageThresholdBias = 0.0001;

// The hidden cascade at scale 1, where the rectangles are the trained ones.
HidHaarClassifierCascade create_hid_haar_classifier_cascade(const HaarClassifierCascade &cascade);

// Gives the cascade its hidden cascade unless it has one; a cascade that cannot have one
// throws cv::Exception, as the library's entry points do.
void create_hidden_cascade(HaarClassifierCascade &cascade);

// One window as the library's evaluation sees it: the result of
// cvRunHaarClassifierCascadeSum and the normalisation it formed, in double precision.
struct WindowEvaluation {
  int result = -1;
  double stage_sum = 0.0;
  double mean = 0.0;
  double variance_norm_factor = 0.0;
};

// Evaluates the window with top-left corner pt on the images set last.
WindowEvaluation evaluate_window(const HaarClassifierCascade &cascade, cv::Point pt, int start_stage = 0);

}  // namespace haar

// The library's legacy cascade interface over the module above. Its errors are the
// library's: cv::Exception with the library's messages. Its cascade handle is the trained
// cascade itself.
struct CvHaarClassifierCascade : haar::HaarClassifierCascade {
  CvHaarClassifierCascade() = default;
  explicit CvHaarClassifierCascade(haar::HaarClassifierCascade cascade)
      : haar::HaarClassifierCascade(std::move(cascade)) {}
};

// Sets the integral images that windows are evaluated on: sum (32-bit integers), sqsum
// (double precision) and, for a cascade with tilted features, tilted_sum (32-bit
// integers), all of one size. scale multiplies the window and its rectangles. Builds the
// hidden cascade on first use. The images must outlive every evaluation on them.
void cvSetImagesForHaarClassifierCascade(CvHaarClassifierCascade *cascade, const CvArr *sum,
                                         const CvArr *sqsum, const CvArr *tilted_sum, double scale);

// Runs the hidden cascade on the window at pt: 1 when it passes every stage, -1 when it
// is not wholly inside the images, otherwise minus the stage it fails (0 for a tree of
// stages). stage_sum receives the sum of the last stage evaluated.
int cvRunHaarClassifierCascadeSum(const CvHaarClassifierCascade *cascade, CvPoint pt, double &stage_sum,
                                  int start_stage);
int cvRunHaarClassifierCascade(const CvHaarClassifierCascade *cascade, CvPoint pt, int start_stage = 0);

#endif
