// Host stubs of the chain's call sites. Only the frame stores cross memory; the
// threshold, the option and the count travel in the accelerator's registers. The
// stubs run the host variants where there are any; they give the bodies' bytes.
#include "frame_size.h"
#include "hw_motion_detect.h"
#include "hw_stub.h"
#include "img_filters.h"

void _p0_pad_0(unsigned short *yuv_data_in, unsigned short *yuv_data_out) {
  accel::call(1, {accel::send(yuv_data_in, FRAME_STORE_BYTES)}, pad_fast, yuv_data_in, yuv_data_out);
}

void _p0_pad_1(unsigned short *yuv_data_in, unsigned short *yuv_data_out) {
  accel::call(0, {accel::send(yuv_data_in, FRAME_STORE_BYTES)}, pad_fast, yuv_data_in, yuv_data_out);
}

void _p0_sobel_filter_pass_0(unsigned short *inter_pix, unsigned char *output_edge,
                             unsigned short *original_pix) {
  accel::call(2, {}, sobel_filter_pass_fast, inter_pix, output_edge, original_pix);
}

void _p0_sobel_filter_0(unsigned short *inter_pix, unsigned char *output_edge) {
  accel::call(3, {}, sobel_filter_fast, inter_pix, output_edge);
}

void _p0_diff_image_0(unsigned char *current_pix, unsigned char *previous_pix, unsigned short *original,
                      unsigned short *original_output, unsigned char *motion_image) {
  accel::call(4, {}, diff_image, current_pix, previous_pix, original, original_output, motion_image);
}

void _p0_median_char_filter_pass_0(unsigned char threshold, unsigned char *input_edge,
                                   unsigned short *input_pix, unsigned char *median_pix,
                                   unsigned short *original_pix, unsigned int *mpixels) {
  accel::call(5, {}, median_char_filter_pass_fast, threshold, input_edge, input_pix, median_pix, original_pix,
              mpixels);
}

void _p0_combo_image_0(unsigned char pass_through_option, unsigned char *motion_image,
                       unsigned short *original, unsigned short *output_image) {
  accel::call(6, {}, combo_image_fast, pass_through_option, motion_image, original, output_image);
}

void _p0_ext_0(unsigned short *in, unsigned short *out) {
  accel::call(7, {accel::receive(out, FRAME_STORE_BYTES)}, ext_fast, in, out);
}
