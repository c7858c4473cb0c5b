// Stubs of blobcam's hardware-function calls: each starts its function on the
// accelerator, starts the transfers it needs and registers them under its id.
#ifndef BLOBCAM_HW_STUBS_H
#define BLOBCAM_HW_STUBS_H

void _p0_ycbcr_pad2rgb_0(unsigned short *yc_in, unsigned int *rgb_out);
void _p0_subsample_0(unsigned int *src, unsigned int *dst);
void _p0_gaussb_0(unsigned int *src, unsigned int *dst);
void _p0_MogColor_0(unsigned int *rgb_in, unsigned char *output_FG, float *weights_in, float *means_in,
                    float *vars_in, float *weights_out, float *means_out, float *vars_out);
void _p0_erosion_0(unsigned char *src, unsigned char *dst);
void _p0_dilation_0(unsigned char *src, unsigned char *dst);
void _p0_fork_stream_0(unsigned char *in, unsigned char *out1, unsigned char *out2);
void _p0_y2y_ext_0(unsigned char *y_in, unsigned char *y_out);

#endif
