/*
 * Checks the sweep graph that plots one motion count per call into the 8-bit video buffer, and the
 * processing step that feeds it. The graph tests set lastPt, the end of the previous segment, or
 * call reset_graph, then plot and read back the new lastPt and the pixels. All tests share one
 * video_mem, zeroed before each of them. The last test runs whole processing steps on
 * shared-memory frames and shows that a step's count reaches the graph on the step after it.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "frame_size.h"
#include "map.h"
#include "motion_demo.h"
#include "motion_reference.h"
#include "sds_lib.h"

namespace {

using namespace motiontest;

constexpr int kBottom = NUMROWS_SOUT - 1;

class ActivityGraph : public testing::Test {
 protected:
  static void SetUpTestSuite() { video_mem = static_cast<unsigned char *>(sds_alloc(VMEM_SIZE)); }
  void SetUp() override { memset(video_mem, 0, VMEM_SIZE); }
  // Rows lie NUMPADCOLS_SOUT bytes apart, padding included, so the visible width must not be used
  // as the stride.
  static unsigned char pixel(int x, int y) { return video_mem[y * NUMPADCOLS_SOUT + x]; }
};

// The row is 719 - val * 719 / 9216 in integer arithmetic: 12 gives 8628 / 9216 = 0 and stays on
// row 719, while 13 gives 9347 / 9216 = 1 and plots row 718. From 9229 on the quotient reaches
// 720, one more than the rows above the bottom, so the height has to be clamped.
TEST_F(ActivityGraph, CountMapsToHeightAndClampsAtFullScale) {
  const struct {
    unsigned val;
    int y;
  } cases[] = {
      {0, 719},  {12, 719}, {13, 718},    {4608, 360},  {9216, 0},
      {9228, 0}, {9229, 0}, {1301520, 0}, {5973529, 0},  // val x 719 passes 2^32 here: a 32-bit product would
                                                         // plot 719
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("val " + std::to_string(c.val));
    // Going back to column 100 makes every case end at column 101, far from the end of the sweep.
    lastPt = cv::Point(100, kBottom);
    opencv_draw_graph(c.val, GRAPH_MAXVAL);
    EXPECT_EQ(lastPt, cv::Point(101, c.y));
    EXPECT_EQ(pixel(101, c.y), 255);
  }
}

TEST_F(ActivityGraph, FullSweepClearsTheWindowAndRestartsInsideTheFrame) {
  memset(video_mem, 0x77, VMEM_SIZE);
  // One step short of the last column: the first call fills the sweep at 1279, and the second has
  // to clear the window and start again at column 1.
  lastPt = cv::Point(1278, 500);
  opencv_draw_graph(4608, GRAPH_MAXVAL);
  EXPECT_EQ(lastPt, cv::Point(1279, 360));
  EXPECT_EQ(pixel(1279, 360), 255);
  EXPECT_EQ(pixel(640, 360), 0x77);  // the sweep is not cleared before it is full

  opencv_draw_graph(0, GRAPH_MAXVAL);
  EXPECT_EQ(lastPt, cv::Point(1, kBottom));
  for (int y = 0; y < NUMROWS_SOUT; y++)
    for (int x = 0; x < NUMPADCOLS_SOUT; x++) {
      // The frame spans columns 1 to 1279. Column 0 and the padding from NUMCOLS_SOUT on are
      // expected to be 0, so the clear must cover full padded rows.
      const bool frame = x < NUMCOLS_SOUT && x >= 1 && (x == 1 || x == 1279 || y == 0 || y == kBottom);
      // The first segment, (0, 719) to (1, 719), two pixels thick.
      if (x <= 2 && y >= kBottom - 2 && !frame) continue;
      ASSERT_EQ(pixel(x, y), frame ? 255 : 0) << "(" << x << ", " << y << ")";
    }
  // Column 0 is reached by the segment only; the frame starts at column 1.
  EXPECT_EQ(pixel(0, kBottom), 255);
}

TEST_F(ActivityGraph, FirstStepAfterStartUpBeginsAFreshSweep) {
  memset(video_mem, 0x77, VMEM_SIZE);
  reset_graph();
  opencv_draw_graph(0, GRAPH_MAXVAL);
  EXPECT_EQ(lastPt, cv::Point(1, kBottom));
  EXPECT_EQ(pixel(640, 360), 0);
  EXPECT_EQ(pixel(1, 360), 255);
}

// A frame store reachable by transfers.
unsigned short *shared_store(const Picture &p) {
  auto *s = static_cast<unsigned short *>(sds_alloc(FRAME_STORE_BYTES));
  const Store content = frame_store_of(p, 0);
  std::copy(content.begin(), content.end(), s);
  return s;
}

TEST_F(ActivityGraph, ProcessingStepPlotsEachCountOneFrameLate) {
  const Picture before = moving_square(500), after = moving_square(520);
  const ChainResult moved = chain_reference(before, after);
  // A count from 13 to 9215 plots strictly between the bottom and top rows, so the delayed point
  // cannot be mistaken for a zero or a clamped count.
  ASSERT_GT(moved.count, 12u);
  ASSERT_LT(moved.count, 9216u);
  unsigned short *prev = shared_store(before), *in = shared_store(after), *out = shared_store(picture_of(0));

  reset_graph();
  testing::internal::CaptureStdout();
  motion_demo_processing(prev, in, out);  // the square moved: its count is plotted next time
  EXPECT_EQ(lastPt, cv::Point(1, kBottom));
  EXPECT_TRUE(Store(out, out + kRows * kStoreCols) == moved.store);

  // Identical inputs give a count of 0, yet this step plots the count of the first one; its own 0
  // appears on the third step.
  motion_demo_processing(in, in, out);  // nothing moved
  EXPECT_EQ(lastPt, cv::Point(2, kBottom - static_cast<int>(moved.count * 719 / 9216)));
  motion_demo_processing(in, in, out);
  EXPECT_EQ(lastPt, cv::Point(3, kBottom));
  const std::string console = testing::internal::GetCapturedStdout();

  // One timing line per step; the first still has both clocks at 0.
  EXPECT_EQ(console.rfind("Image processing time: 0, Total FPS: ", 0), 0u) << console;
  size_t lines = 0;
  for (size_t p = console.find(" \r\n"); p != std::string::npos; p = console.find(" \r\n", p + 1)) lines++;
  EXPECT_EQ(lines, 3u) << console;
}

}  // namespace
