// Our candidate finder beside the vision library's own cascade detector on real pictures:
// the same cascade file, the same smoothed small image, the single scale of the window.
#include <gtest/gtest.h>

#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "face_kernels.h"
#include "face_pictures.h"
#include "small_image.h"
#include "haar.h"

namespace {

const std::string kCascade = std::string(CASCADE_DIR) + "/haarcascade_frontalface_alt.xml";

using face_pictures::Window;

struct Smoothed {
  std::vector<unsigned char> small = std::vector<unsigned char>(SMALL_ROWS * SMALL_COLS);
  std::vector<unsigned> list = std::vector<unsigned>(CANDIDATE_WORDS);
};

Smoothed run_bodies(const cv::Mat &picture) {
  static int sum[SUM_ROWS * SUM_COLS];
  static float sqsum[SUM_ROWS * SUM_COLS];
  Smoothed out;
  out.small = face_pictures::smoothed_small_image(picture);
  integralf(out.small.data(), sum, sqsum);
  find_candidates_hls(sum, sqsum, out.list.data());
  return out;
}

// How near a window's decisions come to a threshold, evaluated in double precision from
// the exact integral images: the closest node (feature less threshold, in units of the
// normalisation factor) and the closest stage sum, over the stages the window reaches.
struct Margin {
  double node = INFINITY, stage = INFINITY;
};

Margin decision_margin(const haar::HidHaarClassifierCascade &hid, const std::vector<unsigned char> &small,
                       Window w) {
  const auto rect_sum = [&](const cv::Rect &r, bool square) {
    double s = 0;
    for (int y = r.y; y < r.y + r.height; y++)
      for (int x = r.x; x < r.x + r.width; x++) {
        const double p = small[(w.first + y) * SMALL_COLS + w.second + x];
        s += square ? p * p : p;
      }
    return s;
  };
  const double area = (double)hid.equRect.area();
  const double mean = rect_sum(hid.equRect, false) / area;
  const double variance = rect_sum(hid.equRect, true) / area - mean * mean;
  const double nf = variance > 0 ? std::sqrt(variance) : 1.0;
  Margin m;
  for (const haar::HidHaarStageClassifier &stage : hid.stage_classifier) {
    double sum = 0;
    for (const haar::HidHaarClassifier &c : stage.classifier) {
      const haar::HidHaarTreeNode &n = c.node[0];
      double feature = 0;
      for (int k = 0; k < n.rect_count; k++) feature += n.rect[k].weight * rect_sum(n.rect[k].r, false);
      const double t = n.threshold * nf;
      m.node = std::min(m.node, std::fabs(feature - t) / nf);
      sum += feature < t ? c.alpha[-n.left] : c.alpha[-n.right];
    }
    m.stage = std::min(m.stage, std::fabs(sum - stage.threshold));
    if (sum < stage.threshold) break;
  }
  return m;
}

TEST(CascadeCrossCheck, AgreesWithTheLibraryDetectorWindowForWindow) {
  cv::CascadeClassifier detector(kCascade);
  ASSERT_FALSE(detector.empty());
  const haar::HidHaarClassifierCascade hid =
      haar::create_hid_haar_classifier_cascade(haar::load_haar_classifier_cascade(kCascade));

  std::vector<cv::Mat> pictures;
  for (int dy = -6; dy <= 6; dy += 4)
    for (int dx = -6; dx <= 6; dx += 3) pictures.push_back(face_pictures::messi(dx, dy));
  for (const cv::Mat &f : face_pictures::megamind(2)) pictures.push_back(f);

  int compared = 0, both = 0, ours_only = 0, library_only = 0, pictures_with_faces = 0;
  Margin closest_agreed;
  for (size_t p = 0; p < pictures.size(); p++) {
    const Smoothed s = run_bodies(pictures[p]);
    std::set<Window> ours;
    for (unsigned i = 1; i <= s.list[0]; i++)
      ours.insert({(int)(s.list[i] & 0xFFFF), (int)(s.list[i] >> 16)});
    std::set<Window> library = face_pictures::detector_windows(detector, s.small);
    // A full list stops at its 127th window: compare the positions it covers.
    if (s.list[0] == MAX_CANDIDATES) library.erase(library.upper_bound(*ours.rbegin()), library.end());
    compared += s.list[0] == MAX_CANDIDATES ? 0 : 3640;
    pictures_with_faces += !ours.empty();

    std::set<Window> all = ours;
    all.insert(library.begin(), library.end());
    for (const Window &w : all) {
      const bool in_ours = ours.count(w) > 0, in_library = library.count(w) > 0;
      if (in_ours && in_library) {
        both++;
        const Margin m = decision_margin(hid, s.small, w);
        closest_agreed.node = std::min(closest_agreed.node, m.node);
        closest_agreed.stage = std::min(closest_agreed.stage, m.stage);
        continue;
      }
      (in_ours ? ours_only : library_only)++;
      const Margin m = decision_margin(hid, s.small, w);
      printf("picture %zu window (%d, %d) only in %s: closest node %.3g, closest stage sum %.3g\n", p,
             w.second, w.first, in_ours ? "ours" : "the library's", m.node, m.stage);
      // Single precision against the library's own arithmetic and stage bias (1e-5 less
      // than the trained threshold, ours 1e-4): a flip needs a decision that close.
      EXPECT_TRUE(m.node < 1e-4 || m.stage < 2e-4) << "picture " << p << " window (" << w.second << ", "
                                                   << w.first << ") differs far from any threshold";
    }
  }
  printf(
      "%zu pictures, %d with faces, %d windows compared: %d passing in both, %d only ours, %d only the "
      "library's; closest decisions among the windows both pass: node %.3g, stage sum %.3g\n",
      pictures.size(), pictures_with_faces, compared, both, ours_only, library_only, closest_agreed.node,
      closest_agreed.stage);
  EXPECT_GT(both, 20);
  EXPECT_GE(pictures_with_faces, (int)pictures.size() / 3);
  EXPECT_LE(ours_only + library_only, both / 20 + 1);
}

}  // namespace
