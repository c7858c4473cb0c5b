#include "img_filters.h"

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

// Call order and ids are both fixed, and they differ: the previous frame is compacted
// first under id 1, the current frame under id 0.
void img_process(unsigned short *rgb_data_prev, unsigned short *rgb_data_in, unsigned short *rgb_data_out,
                 unsigned int *mpix) {
  _p0_pad_0(rgb_data_prev, yc_data_prev);
  _p0_pad_1(rgb_data_in, yc_data_in);
  _p0_sobel_filter_pass_0(yc_data_in, sobel_curr, yc_out_tmp1);
  _p0_sobel_filter_0(yc_data_prev, sobel_prev);
  _p0_diff_image_0(sobel_curr, sobel_prev, yc_out_tmp1, yc_out_tmp2, motion_image_tmp1);
  _p0_median_char_filter_pass_0(MOTION_MEDIAN_THRESHOLD, motion_image_tmp1, yc_out_tmp2, motion_image_tmp2,
                                yc_out_tmp3, mpix);
  _p0_combo_image_0(MOTION_PASS_THROUGH, motion_image_tmp2, yc_out_tmp3, yc_out_tmp4);
  _p0_ext_0(yc_out_tmp4, rgb_data_out);
}
