// facecam's own set-up: the four shared buffers, or a clear stop before parking.
#include <gtest/gtest.h>

#include <string>

#include "facecam_loop.h"
#include "frame_size.h"
#include "host_runtime.h"

namespace {

TEST(FacecamSetup, StopsWithAMessageWhenSharedMemoryIsRefused) {
  // The refusal outlasts this call, so it is lifted before the checks; left on, it would also fail
  // the set-up in the next test.
  accel::refuse_allocations(true);
  ::testing::internal::CaptureStdout();
  const int status = facecam_setup();
  const std::string console = ::testing::internal::GetCapturedStdout();
  accel::refuse_allocations(false);
  EXPECT_EQ(status, 1);
  // The whole output is compared, so set-up has to stop at the first refused buffer and print
  // nothing about the later ones.
  EXPECT_EQ(console, "Shared buffer allocation failed: hw_sum (40736 bytes)\n\r");
}

TEST(FacecamSetup, AllocatesTheBuffersAndEmptiesBothLists) {
  // An assertion, because the checks below read through the pointers that set-up fills.
  ASSERT_EQ(facecam_setup(), 0);
  EXPECT_TRUE(accel::is_shared(hw_sum, HW_SUM_BYTES));
  EXPECT_TRUE(accel::is_shared(hw_sqsumf, HW_SQSUMF_BYTES));
  for (int i = 0; i < 2; i++) {
    EXPECT_TRUE(accel::is_shared(points[i], CANDIDATE_BYTES)) << "list " << i;
    // Element 0 holds a list's count, so zero means empty.
    EXPECT_EQ(points[i][0], 0u) << "list " << i;
  }
  EXPECT_NE(points[0], points[1]);
  EXPECT_EQ(ptbuf, 0);
}

}  // namespace
