// The built-in scene: deterministic, its moving objects where the boxes say, and a
// region that never changes.
#include "synthetic_scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "board_registers.h"
#include "colour_conversion.h"

namespace {

using board::kPictureBytes;
using board::kPictureLineBytes;

// The buffer starts zeroed, so any byte the renderer does not write stays 0; the stride test below
// depends on that.
std::vector<uint8_t> yuyv_frame(long k, std::size_t stride = kPictureLineBytes) {
  std::vector<uint8_t> f(stride * board::kPictureHeight, 0);
  board::render_synthetic_yuyv(k, f.data(), stride);
  return f;
}

// Frames in which two objects overlap, where the patches the camera converts overlap too.
std::vector<long> frames_with_overlap(int wanted) {
  std::vector<long> found;
  // The cap on k ends the search when overlaps are too rare, so the result can be shorter than
  // asked for and the caller has to check its size.
  for (long k = 0; static_cast<int>(found.size()) < wanted && k < 100000; k++) {
    const auto b = board::synthetic_object_boxes(k);
    // The intersection of two rectangles is empty when they share no pixel. The pairs are written
    // out by hand, so they have to keep up with the number of objects.
    if (!(b[0] & b[1]).empty() || !(b[0] & b[2]).empty() || !(b[1] & b[2]).empty()) found.push_back(k);
  }
  return found;
}

// Two routes to the same bytes are compared: rendering straight to YUYV, and rendering to BGR and
// then converting.
TEST(SyntheticScene, TheFrameStoreFrameIsTheConvertedPicture) {
  std::vector<long> frames = frames_with_overlap(3);
  ASSERT_EQ(frames.size(), 3u);
  frames.insert(frames.end(), {0L, 1L, 239L, 4000L});
  for (long k : frames) {
    SCOPED_TRACE(k);
    cv::Mat bgr;
    board::render_synthetic_frame(k, bgr);
    ASSERT_EQ(bgr.size(), cv::Size(1280, 1024));
    std::vector<uint8_t> converted(kPictureBytes);
    board::bgr_to_yuyv(bgr, converted.data(), kPictureLineBytes);
    EXPECT_TRUE(yuyv_frame(k) == converted);
  }
}

TEST(SyntheticScene, EveryRunRendersTheSameFrames) {
  EXPECT_TRUE(yuyv_frame(31) == yuyv_frame(31));
  // Without this a renderer that ignores k would pass the check above.
  EXPECT_FALSE(yuyv_frame(31) == yuyv_frame(32));
}

TEST(SyntheticScene, RowsLandAtTheStrideAndTheRestOfTheRowIsLeftAlone) {
  const std::vector<uint8_t> compact = yuyv_frame(5), strided = yuyv_frame(5, 4096);
  for (int y = 0; y < board::kPictureHeight; y++) {
    ASSERT_TRUE(std::equal(compact.begin() + y * kPictureLineBytes,
                           compact.begin() + (y + 1) * kPictureLineBytes, strided.begin() + y * 4096))
        << "row " << y;
    // A byte that is not 0 here means a row was written past its kPictureLineBytes into the gap
    // before the next multiple of 4096.
    ASSERT_TRUE(std::all_of(strided.begin() + y * 4096 + kPictureLineBytes, strided.begin() + (y + 1) * 4096,
                            [](uint8_t b) { return b == 0; }))
        << "row " << y;
  }
}

TEST(SyntheticScene, ObjectsAreSizedForTheProgramsAndMoveAFewPixelsAFrame) {
  for (long k = 0; k < 2000; k++) {
    const auto now = board::synthetic_object_boxes(k), next = board::synthetic_object_boxes(k + 1);
    for (int i = 0; i < board::kSyntheticObjectCount; i++) {
      ASSERT_GE(std::min(now[i].width, now[i].height), 80);
      ASSERT_LE(std::max(now[i].width, now[i].height), 200);
      // The limit of 6 holds for each axis, while the sum only asks for some movement: a step of
      // (6, 6) passes, (7, 0) and (0, 0) fail.
      const int dx = std::abs(next[i].x - now[i].x), dy = std::abs(next[i].y - now[i].y);
      ASSERT_LE(std::max(dx, dy), 6) << "object " << i << " frame " << k;
      ASSERT_GE(dx + dy, 1) << "object " << i << " frame " << k;
    }
  }
}

TEST(SyntheticScene, NoObjectEverEntersTheStaticRegion) {
  const cv::Rect still = board::synthetic_static_region();
  // At least 327680 pixels; an empty region would pass the loop below without testing anything.
  EXPECT_GE(still.area(), 1280 * 1024 / 4);
  const cv::Rect picture(0, 0, 1280, 1024);
  for (long k = 0; k < 20000; k++)
    for (const cv::Rect &box : board::synthetic_object_boxes(k)) {
      ASSERT_TRUE((box & still).empty()) << "frame " << k << " box " << box;
      // Clipping leaves a box unchanged only if it lies wholly inside: one 100 wide at x = 1200
      // would be cut to 80.
      ASSERT_EQ(box & picture, box) << "frame " << k;
    }
}

// Between two frames the picture changes only inside the boxes of either frame, and
// does change inside them.
TEST(SyntheticScene, ThePictureChangesOnlyWhereTheObjectsAre) {
  cv::Mat a, b, diff;
  for (long k : {0L, 100L, 777L}) {
    SCOPED_TRACE(k);
    board::render_synthetic_frame(k, a);
    board::render_synthetic_frame(k + 3, b);
    cv::absdiff(a, b, diff);
    cv::Mat changed;
    cv::cvtColor(diff, changed, cv::COLOR_BGR2GRAY);
    // A mask of 255 keeps a pixel's difference under the bitwise and. The boxes of both frames are
    // cleared from it, since an object uncovers its old place as well as covering its new one.
    cv::Mat outside(changed.size(), CV_8U, cv::Scalar(255));
    for (long j : {k, k + 3})
      for (const cv::Rect &box : board::synthetic_object_boxes(j)) outside(box).setTo(0);
    EXPECT_EQ(cv::countNonZero(changed & outside), 0);
    // More than a twentieth of each box must differ: over 320 pixels for one of 80 by 80.
    for (const cv::Rect &box : board::synthetic_object_boxes(k))
      EXPECT_GT(cv::countNonZero(changed(box)), box.area() / 20) << box;
  }
}

TEST(SyntheticScene, TheStillRegionIsTextured) {
  cv::Mat frame, grey, edges;
  board::render_synthetic_frame(0, frame);
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  cv::Scalar mean, sd;
  cv::meanStdDev(grey(board::synthetic_static_region()), mean, sd);
  EXPECT_GT(sd[0], 8.0);
  // Spread alone could come from a smooth gradient, so edges are counted too. Gradients above 90
  // start an edge, and those between 30 and 90 count only when connected to one.
  cv::Canny(grey(board::synthetic_static_region()), edges, 30, 90);
  EXPECT_GT(cv::countNonZero(edges), 5000);
}

}  // namespace
