#include "frame_size.h"
#include "hw_motion_detect.h"

void pad(unsigned short *yuv_data_in, unsigned short *yuv_data_out) {
  for (int row = 0; row < NUMROWS; row++) {
    for (int col = 0; col < NUMPADCOLS; col++) {
      // The whole frame-store row is consumed so that the input stays one stream.
      unsigned short pix = yuv_data_in[row * NUMPADCOLS + col];
      if (col < NUMCOLS) yuv_data_out[row * NUMCOLS + col] = pix;
    }
  }
}
