/*
 * Shrinks the 1280 x 1024 picture to 89 x 71 by keeping single source pixels, without averaging,
 * in one pass over the source.
 */
#include "face_kernels.h"
#include "subsample_grid.h"

// Positions are tracked on the subsamplers' 16.16 grid.
void subsample(unsigned char *src, unsigned char *dst) {
  const unsigned col_step = subsample_step(NUMCOLS, SMALL_COLS);
  const unsigned row_step = subsample_step(NUMROWS, SMALL_ROWS);
  unsigned row_pos = 0, col_pos = 0;
  unsigned row_pos_fixpt = 0, col_pos_fixpt = 0;
  unsigned dst_row = 0, dst_col = 0;

  for (unsigned r = 0; r < NUMROWS; r++) {
    for (unsigned c = 0; c < NUMCOLS; c++) {
      const unsigned char pix = src[r * NUMCOLS + c];
      if (r == row_pos && c == col_pos) {
        dst[dst_row * SMALL_COLS + dst_col] = pix;
        dst_col = dst_col + 1;
        // At the 89th pixel of a row the division carries 1 into dst_row and the remainder returns
        // dst_col to 0.
        dst_row = dst_row + dst_col / SMALL_COLS;
        dst_col = dst_col % SMALL_COLS;
        col_pos_fixpt = col_pos_fixpt + col_step;
        col_pos = subsample_position(col_pos_fixpt);
      }
    }
    // Advancing the row inside the column loop would end its sampling after one pixel, so it waits
    // until here.
    if (r == row_pos) {
      row_pos_fixpt = row_pos_fixpt + row_step;
      row_pos = subsample_position(row_pos_fixpt);
      col_pos = 0;
      col_pos_fixpt = 0;
    }
  }
}
