// The motion chain: two frame stores in, the marked picture and the motion count out.
#ifndef IMG_FILTERS_H
#define IMG_FILTERS_H

#include "chain_sites.h"
#include "frame_size.h"

// Stage buffers between the hardware functions; streams inside the fabric on the
// board, so no call transfers them.
extern unsigned short yc_data_prev[PICTURE_PIXELS];
extern unsigned short yc_data_in[PICTURE_PIXELS];
extern unsigned char sobel_prev[PICTURE_PIXELS];
extern unsigned char sobel_curr[PICTURE_PIXELS];
extern unsigned short yc_out_tmp1[PICTURE_PIXELS];
extern unsigned short yc_out_tmp2[PICTURE_PIXELS];
extern unsigned short yc_out_tmp3[PICTURE_PIXELS];
extern unsigned short yc_out_tmp4[PICTURE_PIXELS];
extern unsigned char motion_image_tmp1[PICTURE_PIXELS];
extern unsigned char motion_image_tmp2[PICTURE_PIXELS];

// Edge threshold of the 5x5 majority and the overlay option the chain runs with.
#define MOTION_MEDIAN_THRESHOLD 100
#define MOTION_PASS_THROUGH 0

// Starts the eight hardware calls and returns at once; the caller joins ids 0 to 7.
// The frame stores must be reachable by transfers (sds_alloc or sds_mmap memory).
void img_process(unsigned short *rgb_data_prev, unsigned short *rgb_data_in, unsigned short *rgb_data_out,
                 unsigned int *mpix);

// The whole chain from pad to ext in one pass over the frame stores: the output frame
// store and the count of the bodies run one by one, without their stage pictures.
void motion_fused(unsigned short *rgb_data_prev, unsigned short *rgb_data_in, unsigned short *rgb_data_out,
                  unsigned char threshold, unsigned char pass_through_option, unsigned int *mpix);

// Stubs of the call sites: asynchronous, with the fixed ids of the chain.
void _p0_pad_0(unsigned short *yuv_data_in, unsigned short *yuv_data_out);
void _p0_pad_1(unsigned short *yuv_data_in, unsigned short *yuv_data_out);
void _p0_sobel_filter_pass_0(unsigned short *inter_pix, unsigned char *output_edge,
                             unsigned short *original_pix);
void _p0_sobel_filter_0(unsigned short *inter_pix, unsigned char *output_edge);
void _p0_diff_image_0(unsigned char *current_pix, unsigned char *previous_pix, unsigned short *original,
                      unsigned short *original_output, unsigned char *motion_image);
void _p0_median_char_filter_pass_0(unsigned char threshold, unsigned char *input_edge,
                                   unsigned short *input_pix, unsigned char *median_pix,
                                   unsigned short *original_pix, unsigned int *mpixels);
void _p0_combo_image_0(unsigned char pass_through_option, unsigned char *motion_image,
                       unsigned short *original, unsigned short *output_image);
void _p0_ext_0(unsigned short *in, unsigned short *out);

// The call sites in call order.
using motion_sites =
    accel::chain_sites<_p0_pad_0, _p0_pad_1, _p0_sobel_filter_pass_0, _p0_sobel_filter_0, _p0_diff_image_0,
                       _p0_median_char_filter_pass_0, _p0_combo_image_0, _p0_ext_0>;

// What img_process calls each site with, from the buffers that come from outside the
// chain; everything else is a stage buffer.
motion_sites::calls motion_links(unsigned short *rgb_data_prev, unsigned short *rgb_data_in,
                                 unsigned short *rgb_data_out, unsigned int *mpix);

#endif
