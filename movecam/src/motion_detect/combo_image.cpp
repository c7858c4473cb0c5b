/*
 * Merges the motion mask into the picture in one raster pass, choosing for each pixel between its
 * original value and red.
 */
#include "frame_size.h"
#include "hw_motion_detect.h"
#include "image_cores.h"

void combo_image(unsigned char pass_through_option, unsigned char *motion_image, unsigned short *original,
                 unsigned short *output_image) {
  const unsigned char y = MOTION_Y, u = MOTION_U, v = MOTION_V;
  for (int i = 0; i < NUMROWS; i++) {
    for (int j = 0; j < NUMCOLS; j++) {
      int pos = i * NUMCOLS + j;
      unsigned short original_pix = original[pos];
      unsigned short combo_pix;
      if (motion_image[pos] == 255)
        // Chroma alternates Cb, Cr along a row, so red needs the column's own half.
        combo_pix = (j & 1) ? (unsigned short)((v << 8) | y) : (unsigned short)((u << 8) | y);
      else
        combo_pix = original_pix;
      // Only the value 1 bypasses the mask; 0, 2 or 255 all let the painted pixel through.
      output_image[pos] = pass_through_option == 1 ? original_pix : combo_pix;
    }
  }
}
