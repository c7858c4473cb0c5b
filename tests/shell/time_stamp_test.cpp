#include "time_stamp.h"

#include <gtest/gtest.h>

namespace {

TEST(TimeStampPrint, RateIsFormedInSinglePrecision) {
  struct Case {
    unsigned long long start, end_processing, end_frame;
    const char *line;
  } cases[] = {
      // The first iteration: clock_start and clock_end_processing are still 0.
      {0, 0, 3, "Image processing time: 0, Total FPS: 222222224.000000 \r\n"},
      {0, 0, 7, "Image processing time: 0, Total FPS: 95238096.000000 \r\n"},
      {100, 150, 100 + 11111111, "Image processing time: 50, Total FPS: 60.000004 \r\n"},
      // A period above 2^24 cycles loses its last bit in the conversion.
      {1000, 4000, 1000 + 16777217, "Image processing time: 3000, Total FPS: 39.736431 \r\n"},
  };
  for (const Case &c : cases) {
    clock_start = c.start;
    clock_end_processing = c.end_processing;
    clock_end_frame = c.end_frame;
    testing::internal::CaptureStdout();
    time_stamp_print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
  }
}

}  // namespace
