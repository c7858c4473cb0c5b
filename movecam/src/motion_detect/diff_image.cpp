#include "frame_size.h"
#include "hw_motion_detect.h"

// A new edge is motion; an edge that stays or vanishes is not.
void diff_image(unsigned char *current_pix, unsigned char *previous_pix, unsigned short *original,
                unsigned short *original_output, unsigned char *motion_image) {
  for (int row = 0; row < NUMROWS; row++) {
    for (int col = 0; col < NUMCOLS; col++) {
      int pos = row * NUMCOLS + col;
      unsigned char new_edge = current_pix[pos];
      unsigned char prev_edge = previous_pix[pos];
      unsigned short pixel = original[pos];
      motion_image[pos] = (new_edge != prev_edge && new_edge > 253) ? 255 : 0;
      original_output[pos] = pixel;
    }
  }
}
