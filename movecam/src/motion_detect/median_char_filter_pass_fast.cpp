// Whole-row formulation of the 5x5 majority: column sums over five and over three
// rows, then horizontal sums of those, give the window sum and its inner 3x3 sum;
// the outer ring is their difference. Every sum fits 16 bits (25 x 255 = 6375).
#include <string.h>

#include "frame_size.h"
#include "hw_motion_detect.h"

namespace {

// One output row, threshold above 0: 255 where the approximate median reaches it.
// Returns how many did.
unsigned int majority_row(const unsigned short *col5, const unsigned short *col3, const unsigned char *mid,
                          unsigned char threshold, unsigned char *out) {
  unsigned int hits = 0;
  for (int c = 2; c < NUMCOLS - 2; c++) {
    const unsigned short total =
        (unsigned short)(col5[c - 2] + col5[c - 1] + col5[c] + col5[c + 1] + col5[c + 2]);
    const unsigned short inner = (unsigned short)(col3[c - 1] + col3[c] + col3[c + 1]);
    const unsigned short border = (unsigned short)(total - inner);
    const bool hit = mid[c] != 0 && border > 509 && (total >> 5) >= threshold;
    out[c] = hit ? 255 : 0;
    hits += hit;
  }
  return hits;
}

}  // namespace

void median_char_filter_pass_fast(unsigned char threshold, unsigned char *input_edge,
                                  unsigned short *input_pix, unsigned char *median_pix,
                                  unsigned short *original_pix, unsigned int *mpixels) {
  unsigned int motion_pixels = 0;
  unsigned short col5[NUMCOLS], col3[NUMCOLS];

  memset(median_pix, 0, 2 * NUMCOLS);
  memset(median_pix + (NUMROWS - 2) * NUMCOLS, 0, 2 * NUMCOLS);
  for (int r = 2; r < NUMROWS - 2; r++) {
    const unsigned char *m0 = input_edge + (r - 2) * NUMCOLS;
    const unsigned char *m1 = m0 + NUMCOLS;
    const unsigned char *m2 = m1 + NUMCOLS;
    const unsigned char *m3 = m2 + NUMCOLS;
    const unsigned char *m4 = m3 + NUMCOLS;
    unsigned char *out = median_pix + r * NUMCOLS;
    out[0] = out[1] = out[NUMCOLS - 2] = out[NUMCOLS - 1] = 0;
    if (threshold == 0) {
      // Every interior position reaches threshold 0, and the mask passes unfiltered.
      memcpy(out + 2, m2 + 2, NUMCOLS - 4);
      motion_pixels += NUMCOLS - 4;
      continue;
    }
    for (int c = 0; c < NUMCOLS; c++) {
      col3[c] = (unsigned short)(m1[c] + m2[c] + m3[c]);
      col5[c] = (unsigned short)(col3[c] + m0[c] + m4[c]);
    }
    motion_pixels += majority_row(col5, col3, m2, threshold, out);
  }
  memcpy(original_pix, input_pix, PICTURE_PIXELS * sizeof(unsigned short));
  *mpixels = motion_pixels;
}
