/*
 * Crops each NUMPADCOLS-wide row to its first NUMCOLS pixels; the two buffers must not overlap.
 */
#include <string.h>

#include "frame_size.h"
#include "hw_motion_detect.h"

void pad_fast(unsigned short *yuv_data_in, unsigned short *yuv_data_out) {
  for (int row = 0; row < NUMROWS; row++)
    memcpy(yuv_data_out + row * NUMCOLS, yuv_data_in + row * NUMPADCOLS, NUMCOLS * sizeof(unsigned short));
}
