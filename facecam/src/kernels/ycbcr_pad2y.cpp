#include "face_kernels.h"

void ycbcr_pad2y(unsigned short *yc_in, unsigned char *y_out) {
  for (int r = 0; r < NUMROWS; r++) {
    for (int c = 0; c < NUMCOLS; c++) {
      const unsigned short w = yc_in[r * NUMPADCOLS + c];
      y_out[r * NUMCOLS + c] = (unsigned char)(w & 0xFF);
    }
    // The accelerator receives whole rows: the padding is streamed in and dropped.
    for (int c = NUMCOLS; c < NUMPADCOLS; c++) {
      volatile unsigned short padding = yc_in[r * NUMPADCOLS + c];
      (void)padding;
    }
  }
}
