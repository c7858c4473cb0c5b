/*
 * Holds the motion chain's stage buffers and the one table of arguments that wires them together.
 * img_process builds the table from the caller's frame stores and count and calls every site with
 * it; the host schedule compares the recorded calls with the same table.
 */
#include "img_filters.h"

// All runs share this one set, so join a chain before starting the next.
unsigned short yc_data_prev[PICTURE_PIXELS];
unsigned short yc_data_in[PICTURE_PIXELS];
unsigned char sobel_prev[PICTURE_PIXELS];
unsigned char sobel_curr[PICTURE_PIXELS];
unsigned short yc_out_tmp1[PICTURE_PIXELS];
unsigned short yc_out_tmp2[PICTURE_PIXELS];
unsigned short yc_out_tmp3[PICTURE_PIXELS];
unsigned short yc_out_tmp4[PICTURE_PIXELS];
unsigned char motion_image_tmp1[PICTURE_PIXELS];
unsigned char motion_image_tmp2[PICTURE_PIXELS];

motion_sites::calls motion_links(unsigned short *rgb_data_prev, unsigned short *rgb_data_in,
                                 unsigned short *rgb_data_out, unsigned int *mpix) {
  // Entries match motion_sites by position; each stage reads only buffers that earlier entries
  // have filled.
  return {{rgb_data_prev, yc_data_prev},
          {rgb_data_in, yc_data_in},
          {yc_data_in, sobel_curr, yc_out_tmp1},
          {yc_data_prev, sobel_prev},
          {sobel_curr, sobel_prev, yc_out_tmp1, yc_out_tmp2, motion_image_tmp1},
          {MOTION_MEDIAN_THRESHOLD, motion_image_tmp1, yc_out_tmp2, motion_image_tmp2, yc_out_tmp3, mpix},
          {MOTION_PASS_THROUGH, motion_image_tmp2, yc_out_tmp3, yc_out_tmp4},
          {yc_out_tmp4, rgb_data_out}};
}

// Call order and ids are both fixed, and they differ: the previous frame is compacted
// first under id 1, the current frame under id 0.
void img_process(unsigned short *rgb_data_prev, unsigned short *rgb_data_in, unsigned short *rgb_data_out,
                 unsigned int *mpix) {
  motion_sites::call_all(motion_links(rgb_data_prev, rgb_data_in, rgb_data_out, mpix));
}
