// The chain on the host as one schedule instead of six whole passes: one read of the frame
// store's picture for the luma histogram, then only the 6,319 pixels subsample keeps,
// equalised through the table, and the small-image kernels on data that stays in cache.
// The luma and the equalised luma, which no later kernel reads whole, are never formed.
//
// The histogram pass and the window scan carry nearly all the work. Where the schedules
// split (accel::kSplitSchedules: the board's processor) each runs in two parts, on both
// cores: the frame's top and bottom halves, then the windows' even and odd rows (a face
// makes its rows slower than the others); counts add up and the lists merge into the one
// list, so the bytes are the same on any number of cores. On the PC the whole step takes
// half a millisecond, and handing half of it to the other thread cost more than it saved
// (0.53-0.57 ms against 0.50).
#include "face_kernels.h"
#include "fused_chain.h"
#include "img_filters.h"
#include "preprocessing_fused.h"

namespace {

void histogram_pass(unsigned short *in, unsigned int hist[256], unsigned char *small) {
  if constexpr (!accel::kSplitSchedules) {
    luma_histogram(in, hist, small);
    return;
  }
  unsigned int bottom[256];
  accel::in_two_parts([&](int part) {
    luma_histogram_rows(in, part * NUMROWS / 2, (part + 1) * NUMROWS / 2, part == 0 ? hist : bottom, small);
  });
  for (int v = 0; v < 256; v++) hist[v] += bottom[v];
}

void window_scan(int *sum, float *sqsum, unsigned int *points) {
  if constexpr (!accel::kSplitSchedules) {
    find_candidates_hls_fast(sum, sqsum, points);
    return;
  }
  unsigned int lists[2][CANDIDATE_WORDS];
  accel::in_two_parts([&](int part) { find_candidates_hls_fast_part(sum, sqsum, part, 2, lists[part]); });
  merge_candidates(lists[0], lists[1], points);
}

}  // namespace

void preprocessing_fused(unsigned short *in, unsigned char *small, unsigned char *smooth, int *sum,
                         float *sqsum, unsigned int *points) {
  unsigned int hist[256];
  unsigned char lut[256];
  histogram_pass(in, hist, small);
  equalize_table(hist, lut);
  apply_table(lut, small);
  gaussb(small, smooth);
  integralf(smooth, sum, sqsum);
  window_scan(sum, sqsum, points);
}
