#include "frame_size.h"
#include "hw_motion_detect.h"

// Whole frame-store rows, so that the output is a single transfer.
void ext(unsigned short *in, unsigned short *out) {
  for (int row = 0; row < NUMROWS; row++) {
    for (int col = 0; col < NUMPADCOLS; col++) {
      out[row * NUMPADCOLS + col] = col < NUMCOLS ? in[row * NUMCOLS + col] : 0;
    }
  }
}
