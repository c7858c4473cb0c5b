// blobcam's share of the frame loop: the background model and mask buffers, the
// processing entry that starts the chain, and the boxes drawn on an older frame.
#ifndef BLOBCAM_SEGMENTATION_H
#define BLOBCAM_SEGMENTATION_H

#include <opencv2/core/types.hpp>

#include "ccl.h"

// Background model, updated in place by the chain (weights, means, variances).
extern float *w;
extern float *m;
extern float *v;
// Raw masks written by the model and read by the morphology one frame later.
extern unsigned char *output_stage1[2];
// Cleaned masks written by the chain and labelled by the processor one frame later.
extern unsigned char *output_stage2[2];
// The half of each pair the chain writes in this iteration.
extern bool img_proc_out;
extern GstTags tags;

// Allocates and clears the model and allocates the mask buffers. 0 on success; on a
// failed allocation it prints why and returns 1, the loop cannot run without them.
int MoG_Init(void);

// Starts the chain on the input frame store; the model is read from and written
// back to the same buffers.
void img_processing(unsigned short *in_buffer);

// The outline drawn for `box`, scaled back to the camera picture: (left, top, width,
// height), empty when the box is one sampled pixel wide or high.
cv::Rect box_outline(const GstTabLine &box);

// Labels the cleaned mask fgbg into tags and outlines every box, scaled back to the
// camera picture, on the frame store `buffer`.
void img_postprocess(unsigned short *buffer, unsigned char *fgbg);

// One iteration: the chain on the input frame while the processor draws the boxes of
// the frame two iterations older on its store; joins every call, flips the halves.
void segmentation_step(unsigned short *input_frame, unsigned short *next_output_frame);

#endif
