#include "image_cores.h"

void y2y_ext(unsigned char *y_in, unsigned char *y_out) {
  for (int row = 0; row < NUMROWS_MASK_OUT; row++) {
    for (int col = 0; col < NUMCOLS_SUB; col++) {
      const unsigned char v = y_in[row * NUMCOLS_SUB + col];
      y_out[row * NUMPADCOLS_SOUT + col] = v == 255 ? 254 : v;
    }
    // The whole row is written so the stream out has a fixed length.
    for (int col = NUMCOLS_SUB; col < NUMPADCOLS_SOUT; col++) y_out[row * NUMPADCOLS_SOUT + col] = 0;
  }
}
