// The chain on the host as one schedule instead of six whole passes: one read of the frame
// store's picture for the luma histogram, then only the 6,319 pixels subsample keeps,
// equalised through the table, and the small-image kernels on data that stays in cache.
// The luma and the equalised luma, which no later kernel reads whole, are never formed.
#include "face_kernels.h"
#include "img_filters.h"

void preprocessing_fused(unsigned short *in, unsigned char *small, unsigned char *smooth, int *sum,
                         float *sqsum, unsigned int *points) {
  unsigned int hist[256];
  unsigned char lut[256];
  luma_histogram(in, hist, small);
  equalize_table(hist, lut);
  apply_table(lut, small);
  gaussb(small, smooth);
  integralf(smooth, sum, sqsum);
  find_candidates_hls_fast(sum, sqsum, points);
}
