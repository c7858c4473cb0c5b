// The edge pass row by row on the terms of sobel_rows.h.
#include <string.h>

#include "frame_size.h"
#include "hw_motion_detect.h"
#include "sobel_rows.h"
#include "vector_clones.h"

namespace {

VECTOR_CLONES void edge_row(const short *__restrict d0, const short *__restrict d1,
                            const short *__restrict d2, const short *__restrict s0,
                            const short *__restrict s2, unsigned char *__restrict out) {
  out[0] = 0;
  for (int c = 1; c < NUMCOLS - 1; c++) out[c] = sobel_edge(d0[c], d1[c], d2[c], s0[c], s2[c]) ? 255 : 0;
  out[NUMCOLS - 1] = 0;
}

}  // namespace

void sobel_filter_fast(unsigned short *inter_pix, unsigned char *output_edge) {
  // Three rows of terms, used as a ring indexed by image row modulo 3.
  alignas(32) short d[3][NUMCOLS];
  alignas(32) short s[3][NUMCOLS];
  memset(output_edge, 0, NUMCOLS);
  memset(output_edge + (NUMROWS - 1) * NUMCOLS, 0, NUMCOLS);
  sobel_row_terms(inter_pix, d[0], s[0]);
  sobel_row_terms(inter_pix + NUMCOLS, d[1], s[1]);
  for (int r = 1; r < NUMROWS - 1; r++) {
    sobel_row_terms(inter_pix + (r + 1) * NUMCOLS, d[(r + 1) % 3], s[(r + 1) % 3]);
    edge_row(d[(r - 1) % 3], d[r % 3], d[(r + 1) % 3], s[(r - 1) % 3], s[(r + 1) % 3],
             output_edge + r * NUMCOLS);
  }
}
