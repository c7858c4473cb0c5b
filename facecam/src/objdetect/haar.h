// Legacy Haar cascade: the trained cascade as read from a cascade file, and the hidden
// cascade that evaluation and the classifier-table export work from.
#ifndef FACECAM_HAAR_H
#define FACECAM_HAAR_H

#include <opencv2/core.hpp>

#include <stdexcept>
#include <string>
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

struct HaarClassifierCascade {
  cv::Size orig_window_size;
  std::vector<HaarStageClassifier> stage_classifier;

  int count() const { return (int)stage_classifier.size(); }
};

// Reads a cascade in either of the library's file formats: the old one (type
// "opencv-haar-classifier": size, stages of trees of nodes that carry their features)
// and the newer one (type "opencv-cascade-classifier": stages of weak classifiers given
// as internal nodes and leaf values over a shared feature table). Every count, index and
// rectangle is checked; a fault throws CascadeError naming the file and the place.
HaarClassifierCascade load_haar_classifier_cascade(const std::string &path);

// Hidden cascade: the trained one prepared for evaluation at one scale. Rectangle weights
// are divided by the area of the equalised rectangle (halved for tilted features) and the
// first rectangle's weight is corrected so that a feature over a flat window gives 0.
struct HidHaarFeatureRect {
  cv::Rect r;  // the rectangle at the cascade's scale
  float weight = 0.0f;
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
};

struct HidHaarClassifierCascade {
  cv::Size orig_window_size;
  double scale = 1.0;
  cv::Size real_window_size;
  cv::Rect equRect;  // the window less a one-pixel border, at scale
  float inv_window_area = 0.0f;
  bool is_stump_based = true;
  bool has_tilted_features = false;
  std::vector<HidHaarStageClassifier> stage_classifier;
};

// Bias taken off every stage threshold so that a stage sum equal to it still passes.
constexpr double kStageThresholdBias = 0.0001;

// The hidden cascade at scale 1, where the rectangles are the trained ones.
HidHaarClassifierCascade create_hid_haar_classifier_cascade(const HaarClassifierCascade &cascade);

}  // namespace haar

#endif
