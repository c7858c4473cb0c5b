// Ids follow the call order of img_process. Arrays streamed between two functions
// of the chain are not transferred; the host runs the fast twin of a body where
// there is one.
#include "hw_stubs.h"

#include "hw_stub.h"
#include "image_cores.h"

void _p0_ycbcr_pad2rgb_0(unsigned short *yc_in, unsigned int *rgb_out) {
  accel::call(0, {accel::send(yc_in, FRAME_STORE_BYTES)}, ycbcr_pad2rgb_fast, yc_in, rgb_out);
}

void _p0_subsample_0(unsigned int *src, unsigned int *dst) { accel::call(1, {}, subsample_fast, src, dst); }

void _p0_gaussb_0(unsigned int *src, unsigned int *dst) { accel::call(2, {}, gaussb, src, dst); }

void _p0_MogColor_0(unsigned int *rgb_in, unsigned char *output_FG, float *weights_in, float *means_in,
                    float *vars_in, float *weights_out, float *means_out, float *vars_out) {
  accel::call(3,
              {accel::send(weights_in, MOG_WEIGHT_BYTES), accel::send(means_in, MOG_MEAN_BYTES),
               accel::send(vars_in, MOG_VAR_BYTES), accel::receive(output_FG, MASK_BYTES),
               accel::receive(weights_out, MOG_WEIGHT_BYTES), accel::receive(means_out, MOG_MEAN_BYTES),
               accel::receive(vars_out, MOG_VAR_BYTES)},
              MogColor_fast, rgb_in, output_FG, weights_in, means_in, vars_in, weights_out, means_out,
              vars_out);
}

void _p0_erosion_0(unsigned char *src, unsigned char *dst) {
  accel::call(4, {accel::send(src, MASK_BYTES)}, erosion, src, dst);
}

void _p0_dilation_0(unsigned char *src, unsigned char *dst) { accel::call(5, {}, dilation, src, dst); }

void _p0_fork_stream_0(unsigned char *in, unsigned char *out1, unsigned char *out2) {
  accel::call(6, {accel::receive(out2, MASK_BYTES)}, fork_stream, in, out1, out2);
}

void _p0_y2y_ext_0(unsigned char *y_in, unsigned char *y_out) {
  accel::call(7, {accel::receive(y_out, MASK_OUT_BYTES)}, y2y_ext, y_in, y_out);
}
