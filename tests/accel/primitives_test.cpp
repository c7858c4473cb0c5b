/*
 * Feeds known values into the line buffers and the sliding window and checks where each one lands.
 * The values encode row and column, so a misplaced pixel tells where it came from. Rows are
 * numbered in opposite directions: ap_linebuffer keeps the newest row at index 0, the other two
 * buffers at their highest index.
 */
#include <gtest/gtest.h>

#include "ap_video.h"
#include "linebuffer.h"

namespace {

TEST(Linebuffer, ShiftUpMovesOneColumnTowardTheTop) {
  ap_linebuffer<unsigned short, 2, 1280> lb;
  for (int c = 0; c < 1280; c++) {
    lb.M[0][c] = c;
    lb.M[1][c] = 5000 + c;
  }
  lb.shift_up(7);
  EXPECT_EQ(lb.getval(1, 7), 7);
  EXPECT_EQ(lb.getval(0, 7), 7);  // bottom keeps its value until replaced
  EXPECT_EQ(lb.getval(1, 6), 5006);
  EXPECT_EQ(lb.getval(1, 8), 5008);
  lb.insert_bottom(99, 7);
  EXPECT_EQ(lb.getval(0, 7), 99);
}

TEST(Linebuffer, RasterFeedHoldsNewestRowAtTheBottom) {
  ap_linebuffer<unsigned char, 3, 4> lb;
  // Five rows pass through a buffer of three, so rows 0 and 1 fall out and index k ends with row 4
  // - k: getval(2, 1) is 21.
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 4; x++) {
      lb.shift_up(x);
      if (y >= 2) {
        EXPECT_EQ(lb.getval(1, x), 10 * (y - 1) + x);  // row y-1, read between the two calls
      }
      lb.insert_bottom(10 * y + x, x);
    }
  for (int x = 0; x < 4; x++)
    for (int k = 0; k < 3; k++) EXPECT_EQ(lb.getval(k, x), 10 * (4 - k) + x);
}

TEST(Window, ShiftRightKeepsTheNewestColumnUntilOverwritten) {
  ap_window<unsigned char, 3, 3> w;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) w.insert(10 * r + c, r, c);
  // Each column takes its right neighbour's value and the last keeps its own: row 1 goes from 10,
  // 11, 12 to 11, 12, 12.
  w.shift_right();
  for (int r = 0; r < 3; r++) {
    EXPECT_EQ(w.getval(r, 0), 10 * r + 1);
    EXPECT_EQ(w.getval(r, 1), 10 * r + 2);
    EXPECT_EQ(w.getval(r, 2), 10 * r + 2);
  }
}

TEST(LinebufferWin, WindowShowsTheBlockEndingAtTheCurrentPixel) {
  constexpr int H = 21, W = 30;
  ap_linebuffer_win<int, 21, 2048> lb;
  auto pix = [](int y, int x) { return 1000 * y + x; };
  for (int y = 0; y < H; y++) {
    for (int x = 0; x < W; x++) {
      lb.insert_top(pix(y, x));
      if (y == 20 && x == 20) {
        for (int i = 0; i < 21; i++)
          for (int j = 0; j < 21; j++) ASSERT_EQ(lb.win.getval(i, j), pix(i, j)) << i << "," << j;
      }
      if (y == 20 && x >= 20) {
        for (int i = 0; i < 21; i++)
          for (int j = 0; j < 21; j++) ASSERT_EQ(lb.win.getval(i, j), pix(y - 20 + i, x - 20 + j));
      }
    }
    // Rows are 30 pixels in a buffer of 2048 columns, so lf() has to end each row early.
    lb.lf();
  }
  // Top row of a column is the newest image row.
  EXPECT_EQ(lb.getval(20, 3), pix(20, 3));
  EXPECT_EQ(lb.getval(0, 3), pix(0, 3));
}

TEST(LinebufferCol, ColumnIndexRunsToTheRowWidthAndBack) {
  ap_linebuffer_col<float, 21, 90> lb;
  EXPECT_EQ(lb.col, 0);
  for (int y = 0; y < 22; y++) {
    for (int x = 0; x < 90; x++) lb.insert_top(static_cast<float>(100 * y + x));
    EXPECT_EQ(lb.col, 90);
    lb.lf();
    EXPECT_EQ(lb.col, 0);
  }
  // Row 0 of the 22 has dropped out, so index 0 holds row 1 (105 at column 5) and index 20 holds
  // row 21.
  for (int r = 0; r < 21; r++) EXPECT_EQ(lb.getval(r, 5), 100.0f * (r + 1) + 5);
}

}  // namespace
