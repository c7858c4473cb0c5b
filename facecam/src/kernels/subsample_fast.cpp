/*
 * Takes the small image straight from tables of source rows and columns, so the source pixels
 * between the sampled ones are not visited at all.
 */
#include "face_kernels.h"
#include "subsample_grid.h"

void subsample_grid(unsigned rows[SMALL_ROWS], unsigned cols[SMALL_COLS]) {
  subsample_positions(NUMROWS, SMALL_ROWS, rows);
  subsample_positions(NUMCOLS, SMALL_COLS, cols);
}

void subsample_fast(unsigned char *src, unsigned char *dst) {
  unsigned rows[SMALL_ROWS], cols[SMALL_COLS];
  subsample_grid(rows, cols);
  for (int k = 0; k < SMALL_ROWS; k++) {
    const unsigned char *line = src + rows[k] * NUMCOLS;
    for (int j = 0; j < SMALL_COLS; j++) dst[k * SMALL_COLS + j] = line[cols[j]];
  }
}
