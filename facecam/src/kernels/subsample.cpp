#include "face_kernels.h"

// Positions are tracked in fixed point with 16 fraction bits; a set half bit rounds up.
void subsample(unsigned char *src, unsigned char *dst) {
  const unsigned col_step = ((unsigned)(NUMCOLS - 1) << 16) / (SMALL_COLS - 1);
  const unsigned row_step = ((unsigned)(NUMROWS - 1) << 16) / (SMALL_ROWS - 1);
  unsigned row_pos = 0, col_pos = 0;
  unsigned row_pos_fixpt = 0, col_pos_fixpt = 0;
  unsigned dst_row = 0, dst_col = 0;

  for (unsigned r = 0; r < NUMROWS; r++) {
    for (unsigned c = 0; c < NUMCOLS; c++) {
      const unsigned char pix = src[r * NUMCOLS + c];
      if (r == row_pos && c == col_pos) {
        dst[dst_row * SMALL_COLS + dst_col] = pix;
        dst_col = dst_col + 1;
        dst_row = dst_row + dst_col / SMALL_COLS;
        dst_col = dst_col % SMALL_COLS;
        col_pos_fixpt = col_pos_fixpt + col_step;
        col_pos = (col_pos_fixpt >> 16) + ((col_pos_fixpt & 0x8000) >> 15);
      }
    }
    if (r == row_pos) {
      row_pos_fixpt = row_pos_fixpt + row_step;
      row_pos = (row_pos_fixpt >> 16) + ((row_pos_fixpt & 0x8000) >> 15);
      col_pos = 0;
      col_pos_fixpt = 0;
    }
  }
}
