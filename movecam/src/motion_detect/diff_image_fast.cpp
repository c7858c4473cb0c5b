/*
 * Marks newly appeared edges in one flat loop, then passes the picture on with a single copy.
 */
#include <string.h>

#include "frame_size.h"
#include "hw_motion_detect.h"

void diff_image_fast(unsigned char *current_pix, unsigned char *previous_pix, unsigned short *original,
                     unsigned short *original_output, unsigned char *motion_image) {
  for (int pos = 0; pos < PICTURE_PIXELS; pos++) {
    unsigned char new_edge = current_pix[pos];
    // 255 after 0 marks; 255 after 255 does not.
    motion_image[pos] = (new_edge != previous_pix[pos] && new_edge > 253) ? 255 : 0;
  }
  memcpy(original_output, original, PICTURE_PIXELS * sizeof(unsigned short));
}
