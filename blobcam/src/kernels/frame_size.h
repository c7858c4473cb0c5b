// Picture geometry of blobcam's chain, fixed at build time.
#ifndef BLOBCAM_FRAME_SIZE_H
#define BLOBCAM_FRAME_SIZE_H

// Frame store: 1024 rows of 2048 16-bit words, the picture in the first 1280.
constexpr int NUMROWS = 1024;
constexpr int NUMCOLS = 1280;
constexpr int NUMPADCOLS = 2048;

// Working picture: the 426x341 sampling of the camera picture the model runs on.
constexpr int NUMROWS_SUB = 341;
constexpr int NUMCOLS_SUB = 426;
constexpr int NUMPIXELS_SUB = NUMROWS_SUB * NUMCOLS_SUB;  // 145,266

// Four colour Gaussians per pixel, three channels per mean.
constexpr int MOG_COMPONENTS = 4;
constexpr int MOG_CHANNELS = 3;
constexpr int MOG_WEIGHTS = NUMPIXELS_SUB * MOG_COMPONENTS;  // 581,064
constexpr int MOG_MEANS = MOG_WEIGHTS * MOG_CHANNELS;        // 1,743,192
constexpr int MOG_VARS = MOG_WEIGHTS;

// Video-memory rows the mask is widened into.
constexpr int NUMPADCOLS_SOUT = 2048;
constexpr int NUMROWS_MASK_OUT = NUMROWS_SUB;

// Byte counts of the arrays the calls move through memory.
constexpr unsigned FRAME_STORE_BYTES = NUMROWS * NUMPADCOLS * sizeof(unsigned short);  // 4,194,304
constexpr unsigned MASK_BYTES = NUMPIXELS_SUB;                                         // 145,266
constexpr unsigned MOG_WEIGHT_BYTES = MOG_WEIGHTS * sizeof(float);                     // 2,324,256
constexpr unsigned MOG_MEAN_BYTES = MOG_MEANS * sizeof(float);                         // 6,972,768
constexpr unsigned MOG_VAR_BYTES = MOG_VARS * sizeof(float);                           // 2,324,256
constexpr unsigned MASK_OUT_BYTES = NUMROWS_MASK_OUT * NUMPADCOLS_SOUT;                // 698,368

#endif
