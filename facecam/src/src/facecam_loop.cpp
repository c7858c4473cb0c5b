#include "facecam_loop.h"

#include <stdio.h>

#include <opencv2/core.hpp>

#include "img_filters.h"
#include "overlay.h"
#include "sds_lib.h"
#include "time_stamp.h"

int *hw_sum;
float *hw_sqsumf;
unsigned int *points[2];
bool ptbuf = 0;

namespace {

bool allocated(void *buffer, const char *name, unsigned bytes) {
  if (buffer) return true;
  printf("Shared buffer allocation failed: %s (%u bytes)\n\r", name, bytes);
  return false;
}

}  // namespace

int facecam_setup(void) {
  // The accelerator runs one body at a time. Left to itself the vision library would
  // spread equalize_hist over worker threads of its own, beyond the one core the chain
  // is budgeted for, synchronised where the thread checker cannot see.
  cv::setNumThreads(0);
  hw_sum = (int *)sds_alloc_non_cacheable(HW_SUM_BYTES);
  if (!allocated(hw_sum, "hw_sum", HW_SUM_BYTES)) return 1;
  hw_sqsumf = (float *)sds_alloc_non_cacheable(HW_SQSUMF_BYTES);
  if (!allocated(hw_sqsumf, "hw_sqsumf", HW_SQSUMF_BYTES)) return 1;
  points[0] = (unsigned int *)sds_alloc(CANDIDATE_BYTES);
  if (!allocated(points[0], "points[0]", CANDIDATE_BYTES)) return 1;
  points[1] = (unsigned int *)sds_alloc(CANDIDATE_BYTES);
  if (!allocated(points[1], "points[1]", CANDIDATE_BYTES)) return 1;
  points[0][0] = 0;
  points[1][0] = 0;
  return 0;
}

void facecam_process(const ring_roles_t *roles) {
  TIME_STAMP_2;
  TIME_STAMP_PRINT;
  TIME_STAMP_INIT;
  preprocessing_detect(frame_store(roles->inputFrame), points[ptbuf]);
  // Runs on the processor while the accelerators work on the chain just started.
  postprocessing(frame_store(roles->previousInputFrame), points[ptbuf ^ 1]);
  for (int id = 0; id <= 5; id++) sds_wait(id);
  printf("%d candidates found\r\n", (int)points[ptbuf][0]);
  ptbuf = !ptbuf;
  TIME_STAMP_1;
}
