// Same bytes as subsample: the dropped words carry nothing, so only the selected
// rows and columns are visited, on the same 16.16 grid.
#include "image_cores.h"

namespace {

unsigned round_16_16(unsigned acc) { return (acc >> 16) + ((acc & 0x8000) >> 15); }

}  // namespace

void subsample_fast(unsigned int *src, unsigned int *dst) {
  const unsigned col_step = ((NUMCOLS - 1) << 16) / (NUMCOLS_SUB - 1);
  const unsigned row_step = ((NUMROWS - 1) << 16) / (NUMROWS_SUB - 1);
  unsigned cols[NUMCOLS_SUB];
  unsigned col_acc = 0;
  for (int x = 0; x < NUMCOLS_SUB; x++) {
    cols[x] = round_16_16(col_acc);
    col_acc += col_step;
  }
  unsigned row_acc = 0;
  for (int y = 0; y < NUMROWS_SUB; y++) {
    const unsigned int *in = src + round_16_16(row_acc) * NUMCOLS;
    unsigned int *out = dst + y * NUMCOLS_SUB;
    for (int x = 0; x < NUMCOLS_SUB; x++) out[x] = in[cols[x]];
    row_acc += row_step;
  }
}
