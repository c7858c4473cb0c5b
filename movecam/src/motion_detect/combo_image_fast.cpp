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
  const unsigned short even = (MOTION_U << 8) | MOTION_Y;
  const unsigned short odd = (MOTION_V << 8) | MOTION_Y;
  // Rows have an even length, so pairs of pixels always start in an even column.
  for (int pos = 0; pos < PICTURE_PIXELS; pos += 2) {
    output_image[pos] = motion_image[pos] == 255 ? even : original[pos];
    output_image[pos + 1] = motion_image[pos + 1] == 255 ? odd : original[pos + 1];
  }
}
