/*
 * Holds the buffers that pass each stage's result to the next and wires up the eight calls of a
 * frame. blob_links describes that wiring once: img_process makes its calls from it, and
 * blob_fusable compares a recorded set of calls against it.
 */
#include "img_filters.h"

#include "map.h"
#include "segmentation.h"

unsigned int rgb[NUMROWS * NUMCOLS];
unsigned int grgb[NUMPIXELS_SUB];
unsigned int frgb[NUMPIXELS_SUB];
unsigned char outd[NUMPIXELS_SUB];
unsigned char outf[NUMPIXELS_SUB];
unsigned char outy[NUMPIXELS_SUB];

blob_sites::calls blob_links(unsigned short *in, float *win, float *min, float *vin, float *wout, float *mout,
                             float *vout, unsigned char *fg, unsigned char *raw, unsigned char *cleaned,
                             unsigned char *vmem) {
  return {{in, rgb},   {rgb, grgb},  {grgb, frgb},          {frgb, fg, win, min, vin, wout, mout, vout},
          {raw, outd}, {outd, outf}, {outf, outy, cleaned}, {outy, vmem}};
}

void img_process(unsigned short *in, float *win, float *min, float *vin, float *wout, float *mout,
                 float *vout) {
  // Indexing with img_proc_out and its negation keeps the mask being written apart from the one
  // being cleaned.
  blob_sites::call_all(blob_links(in, win, min, vin, wout, mout, vout, output_stage1[img_proc_out],
                                  output_stage1[!img_proc_out], output_stage2[img_proc_out], video_mem));
}
