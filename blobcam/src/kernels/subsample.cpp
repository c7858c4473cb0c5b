/*
 * Streams the whole source picture once in raster order and keeps the words whose row and column
 * meet the next grid position. The accumulators hold that position in 16.16 fixed point.
 */
#include "image_cores.h"
#include "subsample_grid.h"

void subsample(unsigned int *src, unsigned int *dst) {
  const unsigned col_step = subsample_step(NUMCOLS, NUMCOLS_SUB);  // 197,224
  const unsigned row_step = subsample_step(NUMROWS, NUMROWS_SUB);  // 197,186
  unsigned row_pos = 0, row_acc = 0;
  unsigned col_pos = 0, col_acc = 0;
  unsigned out_row = 0, out_col = 0;
  for (unsigned row = 0; row < NUMROWS; row++) {
    for (unsigned col = 0; col < NUMCOLS; col++) {
      // Every word is read, selected or not: the input is a stream of fixed length.
      const unsigned int word = src[row * NUMCOLS + col];
      if (row == row_pos && col == col_pos) {
        dst[out_row * NUMCOLS_SUB + out_col] = word;
        out_col++;
        out_row += out_col / NUMCOLS_SUB;
        out_col %= NUMCOLS_SUB;
        col_acc += col_step;
        col_pos = subsample_position(col_acc);
      }
    }
    // After column 426 col_acc stands at about 1282, past the last column, so nothing more matches
    // until this reset.
    if (row == row_pos) {
      row_acc += row_step;
      row_pos = subsample_position(row_acc);
      col_pos = 0;
      col_acc = 0;
    }
  }
}
