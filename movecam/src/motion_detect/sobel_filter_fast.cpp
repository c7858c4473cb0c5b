// Whole-row formulation of the edge pass. Per input row two horizontal terms are
// formed once, d = l[c+1] - l[c-1] and s = l[c-1] + 2 l[c] + l[c+1]; then
// gx = d[r-1] + 2 d[r] + d[r+1] and gy = s[r-1] - s[r+1], all within 16 bits.
#include <string.h>

#include "frame_size.h"
#include "hw_motion_detect.h"
#include "image_cores.h"

namespace {

void horizontal_terms(const unsigned short *pix, short *d, short *s) {
  short luma[NUMCOLS];
  for (int c = 0; c < NUMCOLS; c++) luma[c] = (short)(pix[c] & 0xFF);
  for (int c = 1; c < NUMCOLS - 1; c++) {
    d[c] = (short)(luma[c + 1] - luma[c - 1]);
    s[c] = (short)(luma[c - 1] + 2 * luma[c] + luma[c + 1]);
  }
}

void edge_row(const short *d0, const short *d1, const short *d2, const short *s0, const short *s2,
              unsigned char *out) {
  out[0] = 0;
  for (int c = 1; c < NUMCOLS - 1; c++) {
    short gx = (short)(d0[c] + 2 * d1[c] + d2[c]);
    short gy = (short)(s0[c] - s2[c]);
    short ax = gx < 0 ? (short)-gx : gx;
    short ay = gy < 0 ? (short)-gy : gy;
    out[c] = (short)(ax + ay) > SOBEL_EDGE_THRESHOLD ? 255 : 0;
  }
  out[NUMCOLS - 1] = 0;
}

}  // namespace

void sobel_filter_fast(unsigned short *inter_pix, unsigned char *output_edge) {
  // Three rows of terms, used as a ring indexed by image row modulo 3.
  short d[3][NUMCOLS], s[3][NUMCOLS];
  memset(output_edge, 0, NUMCOLS);
  memset(output_edge + (NUMROWS - 1) * NUMCOLS, 0, NUMCOLS);
  horizontal_terms(inter_pix, d[0], s[0]);
  horizontal_terms(inter_pix + NUMCOLS, d[1], s[1]);
  for (int r = 1; r < NUMROWS - 1; r++) {
    horizontal_terms(inter_pix + (r + 1) * NUMCOLS, d[(r + 1) % 3], s[(r + 1) % 3]);
    edge_row(d[(r - 1) % 3], d[r % 3], d[(r + 1) % 3], s[(r - 1) % 3], s[(r + 1) % 3],
             output_edge + r * NUMCOLS);
  }
}
