// The software model beside the candidate finder compiled with the one-stump cascade that
// passes the window whose bottom-right pixel is a bright dot: the model keeps counting
// where the finder's list stops at 127.
#include <gtest/gtest.h>

#include <vector>

#include "reference_fixtures.h"

namespace {

TEST(SoftwareModel, KeepsCountingBeyondTheCandidateFindersCap) {
  haar::fill_classifier_params(haar::create_hid_haar_classifier_cascade(haar::load_haar_classifier_cascade(
                                   std::string(SOURCE_DIR) + "/tests/facecam/data/spot_cascade.xml")),
                               &pmem);
  const struct {
    const char *name;
    int step;  // dots every step pixels in both directions
    bool beyond_cap;
  } rows[] = {
      {"no dot", 0, false},
      {"fewer than 127", 7, false},
      {"more than 127", 4, true},
      {"many more", 2, true},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<unsigned char> small(SMALL_ROWS * SMALL_COLS, 0);
    std::vector<cv::Point> passing;
    if (row.step)
      for (int y = 0; y < SMALL_ROWS; y += row.step)
        for (int x = 0; x < SMALL_COLS; x += row.step) {
          small[y * SMALL_COLS + x] = 255;
          if (x >= 19 && y >= 19) passing.push_back({x - 19, y - 19});
        }
    const reference::Integrals in = reference::from_smoothed(small);
    unsigned count = 0;
    std::vector<cv::Rect> windows;
    cv::find_candidates_f(reference::sum_mat(in), reference::sqsumf_mat(in), &count, &windows);
    EXPECT_EQ(count > MAX_CANDIDATES, row.beyond_cap);
    EXPECT_EQ(count, passing.size());
    ASSERT_EQ(windows.size(), passing.size());
    for (size_t i = 0; i < passing.size(); i++) {
      EXPECT_EQ(windows[i], cv::Rect(passing[i], cv::Size(20, 20))) << i;
      if (i < MAX_CANDIDATES) {
        EXPECT_EQ(in.list[i + 1], pack_candidate(passing[i].x, passing[i].y)) << i;
      }
    }
    EXPECT_EQ(in.list[0], std::min(count, (unsigned)MAX_CANDIDATES));
  }
}

}  // namespace
