// The chain's two transferred arrays in memory that transfers may reach, as the
// program's are.
#ifndef TESTS_FACECAM_SHARED_BUFFERS_H
#define TESTS_FACECAM_SHARED_BUFFERS_H

#include "frame_size.h"
#include "sds_lib.h"

struct Shared {
  unsigned short *store = (unsigned short *)sds_alloc(FRAME_STORE_BYTES);
  unsigned int *list = (unsigned int *)sds_alloc(CANDIDATE_BYTES);
  ~Shared() {
    sds_free(store);
    sds_free(list);
  }
};

#endif
