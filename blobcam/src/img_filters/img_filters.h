// blobcam's chain of hardware functions and the stream buffers between them.
#ifndef BLOBCAM_IMG_FILTERS_H
#define BLOBCAM_IMG_FILTERS_H

#include "frame_size.h"

// Streams between two functions of the chain; on the board they never reach memory.
extern unsigned int rgb[NUMROWS * NUMCOLS];
extern unsigned int grgb[NUMPIXELS_SUB];
extern unsigned int frgb[NUMPIXELS_SUB];
extern unsigned char outd[NUMPIXELS_SUB];
extern unsigned char outf[NUMPIXELS_SUB];
extern unsigned char outy[NUMPIXELS_SUB];

// Starts the eight functions (ids 0-7) on the input frame store and returns at once:
// the model of this frame writes output_stage1[img_proc_out] while the raw mask of
// the previous frame is cleaned into output_stage2[img_proc_out] and video memory.
void img_process(unsigned short *in, float *win, float *min, float *vin, float *wout, float *mout,
                 float *vout);

#endif
