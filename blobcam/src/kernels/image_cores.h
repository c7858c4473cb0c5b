// blobcam's hardware functions. Each body is the definition of its function: the
// fabric is built from it, and on the host the stubs run it (or its fast twin, which
// must give the same bytes).
#ifndef BLOBCAM_IMAGE_CORES_H
#define BLOBCAM_IMAGE_CORES_H

#include "frame_size.h"

// Frame store (NUMROWS x NUMPADCOLS YCbCr 4:2:2 words) to RGB words
// 0xFF:R:G:B (NUMROWS x NUMCOLS).
void ycbcr_pad2rgb(unsigned short *yc_in, unsigned int *rgb_out);
void ycbcr_pad2rgb_fast(unsigned short *yc_in, unsigned int *rgb_out);

// Nearest pixel of the 1280x1024 RGB picture on a 16.16 grid of 426x341 points.
void subsample(unsigned int *src, unsigned int *dst);
void subsample_fast(unsigned int *src, unsigned int *dst);

// 3x3 Gaussian smoothing of each byte channel of the working picture.
void gaussb(unsigned int *src, unsigned int *dst);

// One working copy of a Gaussian while its pixel is processed.
typedef struct mog_model_c3 {
  float weight;
  float mean[MOG_CHANNELS];  // red, green, blue
  float varsum;              // one variance, shared by the three channels
} mog_model_c3_t;

// Mixture-of-Gaussians constants.
constexpr float c_alpha = 0.005f;
constexpr float c_weightInit = 0.05f;
constexpr float c_varInit = 900.0f;
constexpr float c_minVar = 225.0f;
constexpr float c_varTh = 6.25f;
constexpr float c_bgTh = 0.7f;

// Updates the four Gaussians of one pixel with its colour word; 255 if the pixel is
// foreground, 0 if it fits a well-established Gaussian.
unsigned char mog_update_pixel(mog_model_c3_t model[MOG_COMPONENTS], unsigned int rgb);

// Background model update and foreground mask over the working picture.
void MogColor(unsigned int *rgb_in, unsigned char *output_FG, float *weights_in, float *means_in,
              float *vars_in, float *weights_out, float *means_out, float *vars_out);
void MogColor_fast(unsigned int *rgb_in, unsigned char *output_FG, float *weights_in, float *means_in,
                   float *vars_in, float *weights_out, float *means_out, float *vars_out);

// 3x3 grey-level minimum and 21x21 maximum of a mask, clipped to the picture.
void erosion(unsigned char *src, unsigned char *dst);
void dilation(unsigned char *src, unsigned char *dst);

// Duplicates the cleaned mask.
void fork_stream(unsigned char *in, unsigned char *out1, unsigned char *out2);

// Mask to rows of the video memory window: 255 becomes 254, the rest of each row 0.
void y2y_ext(unsigned char *y_in, unsigned char *y_out);

#endif
