// blobcam's chain of hardware functions and the stream buffers between them.
#ifndef BLOBCAM_IMG_FILTERS_H
#define BLOBCAM_IMG_FILTERS_H

#include "chain_sites.h"
#include "frame_size.h"
#include "hw_stubs.h"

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

// The call sites in call order.
using blob_sites = accel::chain_sites<_p0_ycbcr_pad2rgb_0, _p0_subsample_0, _p0_gaussb_0, _p0_MogColor_0,
                                      _p0_erosion_0, _p0_dilation_0, _p0_fork_stream_0, _p0_y2y_ext_0>;

// What img_process calls each site with, from the buffers that come from outside the
// chain: the frame store, the model's in and out sets, the raw mask written (`fg`) and
// the one cleaned (`raw`), the cleaned mask and the video memory rows. Everything else
// is a stage buffer.
blob_sites::calls blob_links(unsigned short *in, float *win, float *min, float *vin, float *wout, float *mout,
                             float *vout, unsigned char *fg, unsigned char *raw, unsigned char *cleaned,
                             unsigned char *vmem);

// Whether the fused schedule may run the sites as called in `c`: linked as blob_links
// links them, on outside buffers that lie apart as the schedule needs.
bool blob_fusable(const blob_sites::calls &c);

#endif
