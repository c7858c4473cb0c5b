#include "face_kernels.h"

namespace {

// The positions subsample takes along one axis, by the same fixed-point recurrence.
template <int N>
void taken_positions(unsigned extent, unsigned *pos) {
  const unsigned step = ((extent - 1) << 16) / (N - 1);
  unsigned fixpt = 0;
  for (int k = 0; k < N; k++) {
    pos[k] = (fixpt >> 16) + ((fixpt & 0x8000) >> 15);
    fixpt = fixpt + step;
  }
}

}  // namespace

void subsample_grid(unsigned rows[SMALL_ROWS], unsigned cols[SMALL_COLS]) {
  taken_positions<SMALL_ROWS>(NUMROWS, rows);
  taken_positions<SMALL_COLS>(NUMCOLS, cols);
}

void subsample_fast(unsigned char *src, unsigned char *dst) {
  unsigned rows[SMALL_ROWS], cols[SMALL_COLS];
  subsample_grid(rows, cols);
  for (int k = 0; k < SMALL_ROWS; k++) {
    const unsigned char *line = src + rows[k] * NUMCOLS;
    for (int j = 0; j < SMALL_COLS; j++) dst[k * SMALL_COLS + j] = line[cols[j]];
  }
}
