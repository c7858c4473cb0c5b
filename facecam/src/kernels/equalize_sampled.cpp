// ycbcr_pad2y, equalize_hist and subsample as the chain uses them: one pass over the frame
// store gives the luma histogram and the luma of the 89 x 71 pixels subsample keeps; the
// equalisation's table, built from the histogram, then maps only those. Subsampling and a
// table commute, and the chain's later kernels read nothing else of either image.
#include <math.h>
#include <string.h>

#include <cstdint>

#include "face_kernels.h"

namespace {

// How far ahead of the row being counted its words are requested from memory, one line
// per line counted: a frame store row is a page of its own, at which the processor's own
// prefetching stops, and requests spread evenly keep the memory busy without stalling.
constexpr int kPrefetchRows = 2;
constexpr int kLineWords = 32;
// Partial histograms counted in turn: real pictures have long runs of one luma, and an
// update of a counter must wait for the one before it; with 16 counters for each luma a
// run costs no waiting.
constexpr int kPartials = 16;

typedef std::uint32_t partial_histograms[kPartials][256];

// Four pixel words, the luma in the low byte of each (little-endian), into four partials.
inline void count4(partial_histograms &part, const unsigned short *words, int first) {
  std::uint64_t w;
  memcpy(&w, words, 8);
  part[first][w & 0xFF]++;
  part[first + 1][(w >> 16) & 0xFF]++;
  part[first + 2][(w >> 32) & 0xFF]++;
  part[first + 3][(w >> 48) & 0xFF]++;
}

}  // namespace

void luma_histogram(const unsigned short *yc_in, unsigned int hist[256], unsigned char *kept) {
  static_assert(NUMCOLS % kLineWords == 0 && kLineWords % kPartials == 0,
                "rows are counted a line at a time");
  unsigned rows[SMALL_ROWS], cols[SMALL_COLS];
  subsample_grid(rows, cols);
  partial_histograms part;
  memset(part, 0, sizeof part);
  int next_kept = 0;
  for (int r = 0; r < NUMROWS; r++) {
    const unsigned short *row = yc_in + r * NUMPADCOLS;
    const unsigned short *ahead = yc_in + (r + kPrefetchRows < NUMROWS ? r + kPrefetchRows : r) * NUMPADCOLS;
    for (int c = 0; c < NUMCOLS; c += kLineWords) {
      __builtin_prefetch(ahead + c);
      for (int q = 0; q < kLineWords; q += 4) count4(part, row + c + q, q % kPartials);
    }
    if (next_kept < SMALL_ROWS && rows[next_kept] == (unsigned)r) {
      for (int j = 0; j < SMALL_COLS; j++)
        kept[next_kept * SMALL_COLS + j] = (unsigned char)(row[cols[j]] & 0xFF);
      next_kept++;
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

void apply_table(const unsigned char lut[256], unsigned char *small) {
  for (int i = 0; i < SMALL_ROWS * SMALL_COLS; i++) small[i] = lut[small[i]];
}
