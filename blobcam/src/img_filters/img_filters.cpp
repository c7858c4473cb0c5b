#include "img_filters.h"

#include "hw_stubs.h"
#include "map.h"
#include "segmentation.h"

unsigned int rgb[NUMROWS * NUMCOLS];
unsigned int grgb[NUMPIXELS_SUB];
unsigned int frgb[NUMPIXELS_SUB];
unsigned char outd[NUMPIXELS_SUB];
unsigned char outf[NUMPIXELS_SUB];
unsigned char outy[NUMPIXELS_SUB];

void img_process(unsigned short *in, float *win, float *min, float *vin, float *wout, float *mout,
                 float *vout) {
  _p0_ycbcr_pad2rgb_0(in, rgb);
  _p0_subsample_0(rgb, grgb);
  _p0_gaussb_0(grgb, frgb);
  _p0_MogColor_0(frgb, output_stage1[img_proc_out], win, min, vin, wout, mout, vout);
  _p0_erosion_0(output_stage1[!img_proc_out], outd);
  _p0_dilation_0(outd, outf);
  _p0_fork_stream_0(outf, outy, output_stage2[img_proc_out]);
  _p0_y2y_ext_0(outy, video_mem);
}
