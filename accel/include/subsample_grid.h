// The subsamplers' grid: of `extent` rows or columns, `kept` are taken, tracked in 16.16
// fixed point. The step is (extent - 1) / (kept - 1) truncated; each position is the sum
// of the steps before it, rounded half up (a set half bit rounds up).
#ifndef SUBSAMPLE_GRID_H
#define SUBSAMPLE_GRID_H

constexpr unsigned subsample_step(unsigned extent, unsigned kept) {
  return ((extent - 1) << 16) / (kept - 1);
}

constexpr unsigned subsample_position(unsigned acc) { return (acc >> 16) + ((acc & 0x8000) >> 15); }

// The `kept` positions in order.
constexpr void subsample_positions(unsigned extent, unsigned kept, unsigned *pos) {
  const unsigned step = subsample_step(extent, kept);
  unsigned acc = 0;
  for (unsigned k = 0; k < kept; k++, acc += step) pos[k] = subsample_position(acc);
}

#endif
