// The integral images the reference path reads, as facecam's set-up would allocate them.
#include "haar_detect.h"

namespace {

int sum_storage[HW_SUM_BYTES / sizeof(int)];
float sqsumf_storage[HW_SQSUMF_BYTES / sizeof(float)];

}  // namespace

int *hw_sum = sum_storage;
float *hw_sqsumf = sqsumf_storage;
