/*
 * Takes the edges from sobel_filter_fast, then memcpys the picture unchanged, so original_pix must
 * not overlap inter_pix.
 */
#include <string.h>

#include "frame_size.h"
#include "hw_motion_detect.h"

void sobel_filter_pass_fast(unsigned short *inter_pix, unsigned char *output_edge,
                            unsigned short *original_pix) {
  sobel_filter_fast(inter_pix, output_edge);
  memcpy(original_pix, inter_pix, PICTURE_PIXELS * sizeof(unsigned short));
}
