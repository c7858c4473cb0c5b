// ycbcr_pad2y, equalize_hist and subsample as the chain uses them: the luma histogram read
// straight from the frame store, the equalisation's table built from it, and the table
// applied only to the 89 x 71 pixels that subsample keeps. The chain's later kernels read
// nothing else of the luma or of the equalised luma.
#include <math.h>
#include <string.h>

#include <cstdint>

#include "face_kernels.h"

namespace {

// Rows ahead of the one being counted whose picture words are requested from memory: a
// frame store row is a page of its own, where the processor's own prefetching stops.
constexpr int kPrefetchRows = 2;
constexpr int kLineBytes = 64;
// Eight partial histograms: runs of equal luma, common in real pictures, then update
// eight counters in turn instead of waiting on one.
constexpr int kPartials = 8;

}  // namespace

void luma_histogram(const unsigned short *yc_in, unsigned int hist[256]) {
  static_assert(NUMCOLS % 8 == 0, "rows are counted eight words at a time");
  std::uint32_t part[kPartials][256];
  memset(part, 0, sizeof part);
  for (int r = 0; r < NUMROWS; r++) {
    if (r + kPrefetchRows < NUMROWS) {
      const char *ahead = (const char *)(yc_in + (r + kPrefetchRows) * NUMPADCOLS);
      for (int b = 0; b < NUMCOLS * 2; b += kLineBytes) __builtin_prefetch(ahead + b);
    }
    const unsigned short *row = yc_in + r * NUMPADCOLS;
    for (int c = 0; c < NUMCOLS; c += 8) {
      // Four pixel words per load, the luma in the low byte of each (little-endian).
      std::uint64_t a, b;
      memcpy(&a, row + c, 8);
      memcpy(&b, row + c + 4, 8);
      part[0][a & 0xFF]++;
      part[1][(a >> 16) & 0xFF]++;
      part[2][(a >> 32) & 0xFF]++;
      part[3][(a >> 48) & 0xFF]++;
      part[4][b & 0xFF]++;
      part[5][(b >> 16) & 0xFF]++;
      part[6][(b >> 32) & 0xFF]++;
      part[7][(b >> 48) & 0xFF]++;
    }
  }
  for (int v = 0; v < 256; v++) {
    std::uint32_t n = 0;
    for (int k = 0; k < kPartials; k++) n += part[k][v];
    hist[v] = n;
  }
}

// The lowest luma present maps to 0 and every other luma to its cumulative count beyond
// the lowest, scaled to 255 in single precision and rounded to nearest, ties to even. A
// picture of one luma keeps it.
void equalize_table(const unsigned int hist[256], unsigned char lut[256]) {
  const unsigned total = NUMROWS * NUMCOLS;
  int lowest = 0;
  while (lowest < 255 && hist[lowest] == 0) lowest++;
  memset(lut, 0, 256);
  if (hist[lowest] == total) {
    lut[lowest] = (unsigned char)lowest;
    return;
  }
  const float scale = 255.0f / (float)(total - hist[lowest]);
  unsigned sum = 0;
  for (int v = lowest + 1; v < 256; v++) {
    sum += hist[v];
    const long rounded = lrintf((float)sum * scale);
    lut[v] = (unsigned char)(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
  }
}

void subsample_equalised(const unsigned short *yc_in, const unsigned char lut[256], unsigned char *dst) {
  unsigned rows[SMALL_ROWS], cols[SMALL_COLS];
  subsample_grid(rows, cols);
  for (int k = 0; k < SMALL_ROWS; k++) {
    const unsigned short *line = yc_in + rows[k] * NUMPADCOLS;
    for (int j = 0; j < SMALL_COLS; j++) dst[k * SMALL_COLS + j] = lut[line[cols[j]] & 0xFF];
  }
}
