// The progress line's text, whole and brief: the count, the rate and the time left,
// rounded up to the second, so that "0:00 left" never shows while frames remain.
#include <gtest/gtest.h>

#include "progress_line.h"

namespace {

TEST(ProgressText, SaysTheFrameTheCountTheRateAndTheTimeLeftRoundedUp) {
  const struct {
    uint64_t frame, of;
    double per_second;
    const char *text, *brief;
  } rows[] = {
      {1, 0, 0, "camera frame 1", "1"},
      {1, 240, 0, "camera frame 1 of 240", "1/240"},
      {7, 0, 30, "camera frame 7, 30.0 frames/s", "7, 30.0 fps"},
      {1200, 5400, 131.2, "camera frame 1200 of 5400, 131.2 frames/s, 0:33 left",
       "1200/5400, 131.2 fps, 0:33 left"},
      // 9.9 s and 0.1 s left: whole seconds up.
      {1, 100, 10, "camera frame 1 of 100, 10.0 frames/s, 0:10 left", "1/100, 10.0 fps, 0:10 left"},
      {99, 100, 10, "camera frame 99 of 100, 10.0 frames/s, 0:01 left", "99/100, 10.0 fps, 0:01 left"},
      {40, 100, 1, "camera frame 40 of 100, 1.0 frames/s, 1:00 left", "40/100, 1.0 fps, 1:00 left"},
      {39, 100, 1, "camera frame 39 of 100, 1.0 frames/s, 1:01 left", "39/100, 1.0 fps, 1:01 left"},
      {100, 100, 60, "camera frame 100 of 100, 60.0 frames/s", "100/100, 60.0 fps"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(board::progress_text(row.frame, row.of, row.per_second), row.text);
    EXPECT_EQ(board::progress_text(row.frame, row.of, row.per_second, true), row.brief);
  }
}

}  // namespace
