/*
 * Copies each compact row to the start of a wider row and zeroes the 768 pixels after it.
 */
#include <string.h>

#include "frame_size.h"
#include "hw_motion_detect.h"

void ext_fast(unsigned short *in, unsigned short *out) {
  for (int row = 0; row < NUMROWS; row++) {
    memcpy(out + row * NUMPADCOLS, in + row * NUMCOLS, NUMCOLS * sizeof(unsigned short));
    memset(out + row * NUMPADCOLS + NUMCOLS, 0, (NUMPADCOLS - NUMCOLS) * sizeof(unsigned short));
  }
}
