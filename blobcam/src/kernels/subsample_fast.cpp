// Same bytes as subsample: the dropped words carry nothing, so only the selected
// rows and columns are visited, on the same 16.16 grid.
#include "image_cores.h"
#include "subsample_grid.h"

void subsample_fast(unsigned int *src, unsigned int *dst) {
  unsigned rows[NUMROWS_SUB], cols[NUMCOLS_SUB];
  subsample_positions(NUMROWS, NUMROWS_SUB, rows);
  subsample_positions(NUMCOLS, NUMCOLS_SUB, cols);
  for (int y = 0; y < NUMROWS_SUB; y++) {
    const unsigned int *in = src + rows[y] * NUMCOLS;
    unsigned int *out = dst + y * NUMCOLS_SUB;
    for (int x = 0; x < NUMCOLS_SUB; x++) out[x] = in[cols[x]];
  }
}
