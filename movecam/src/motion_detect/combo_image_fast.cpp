/*
 * Gives the result of combo_image a row at a time, or by one plain copy when the option is 1.
 */
#include <string.h>

#include "frame_size.h"
#include "hw_motion_detect.h"
#include "image_cores.h"

void combo_image_fast(unsigned char pass_through_option, unsigned char *motion_image,
                      unsigned short *original, unsigned short *output_image) {
  if (pass_through_option == 1) {
    memcpy(output_image, original, PICTURE_PIXELS * sizeof(unsigned short));
    return;
  }
  // Column parity alone decides the chroma, so one row serves the whole picture: 0x544C in even
  // columns, 0xFF4C in odd ones.
  unsigned short red[NUMCOLS];
  for (int j = 0; j < NUMCOLS; j++)
    red[j] = (j & 1) ? (MOTION_V << 8) | MOTION_Y : (MOTION_U << 8) | MOTION_Y;
  for (int i = 0; i < NUMROWS; i++) {
    const unsigned char *m = motion_image + i * NUMCOLS;
    const unsigned short *o = original + i * NUMCOLS;
    unsigned short *out = output_image + i * NUMCOLS;
    // A select by mask rather than a branch, so that the loop vectorises.
    for (int j = 0; j < NUMCOLS; j++) {
      // Negating the comparison's 1 gives 0xFFFF, and 0 stays 0.
      const unsigned short marked = (unsigned short)-(m[j] == 255);
      out[j] = (unsigned short)((red[j] & marked) | (o[j] & ~marked));
    }
  }
}
