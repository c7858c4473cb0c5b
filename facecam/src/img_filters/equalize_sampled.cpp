// ycbcr_pad2y, equalize_hist and subsample as the chain uses them: one pass over the frame
// store gives the luma histogram and the luma of the 89 x 71 pixels subsample keeps; the
// equalisation's table, built from the histogram, then maps only those. Subsampling and a
// table commute, and the chain's later kernels read nothing else of either image.
#include <math.h>
#include <string.h>

#include <cstdint>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "face_kernels.h"
#include "img_filters.h"

namespace {

// How far ahead of the row being counted its words are requested from memory, one line
// per line counted: a frame store row is a page of its own, at which the processor's own
// prefetching stops, and requests spread evenly keep the memory busy without stalling.
constexpr int kPrefetchRows = 2;
constexpr int kLineWords = 32;
// Lumas are counted two neighbours at a time, one counter per pair of values: half the
// counter updates of counting them singly, which bound the pass. Real pictures have long
// runs of one pair, and an update must wait for the one before it to the same counter; the
// words of a line go to the tables in turn, so a run costs less waiting.
constexpr int kPairTables = 2;
constexpr int kPairs = 256 * 256;

// The tables of one thread, zero between calls: too large for a stack frame, and zeroed as
// they are read out rather than cleared ahead.
std::uint32_t *pair_tables() {
  thread_local std::unique_ptr<std::uint32_t[]> tables(new std::uint32_t[kPairTables * kPairs]());
  return tables.get();
}

// Four pixel words, the luma in the low byte of each (little-endian): the lumas of words 0
// and 1 and of words 2 and 3 as two pair indices into one table.
inline void count4(std::uint32_t *table, const unsigned short *words) {
  std::uint64_t w;
  memcpy(&w, words, 8);
  w &= 0x00FF00FF00FF00FFull;
  w |= w >> 8;
  table[w & 0xFFFF]++;
  table[(w >> 32) & 0xFFFF]++;
}

// The histogram from the pair tables, which it leaves zero: counter (second << 8 | first)
// counts each of its two lumas once.
void pair_sums(std::uint32_t *pairs, unsigned int hist[256]) {
#ifdef __SSE2__
  __m128i first[64];
  for (__m128i &f : first) f = _mm_setzero_si128();
  for (int second = 0; second < 256; second++) {
    __m128i both = _mm_setzero_si128();
    for (int v = 0; v < 256; v += 4) {
      __m128i n = _mm_setzero_si128();
      for (int k = 0; k < kPairTables; k++) {
        __m128i *cell = reinterpret_cast<__m128i *>(pairs + k * kPairs + (second << 8 | v));
        n = _mm_add_epi32(n, _mm_loadu_si128(cell));
        _mm_storeu_si128(cell, _mm_setzero_si128());
      }
      first[v / 4] = _mm_add_epi32(first[v / 4], n);
      both = _mm_add_epi32(both, n);
    }
    both = _mm_add_epi32(both, _mm_shuffle_epi32(both, 0x4E));
    both = _mm_add_epi32(both, _mm_shuffle_epi32(both, 0xB1));
    hist[second] = (unsigned)_mm_cvtsi128_si32(both);
  }
  for (int v = 0; v < 256; v += 4) {
    std::uint32_t f[4];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(f), first[v / 4]);
    for (int i = 0; i < 4; i++) hist[v + i] += f[i];
  }
#else
  std::uint32_t first[256] = {};
  for (int second = 0; second < 256; second++) {
    std::uint32_t both = 0;
    for (int v = 0; v < 256; v++) {
      std::uint32_t n = 0;
      for (int k = 0; k < kPairTables; k++) {
        std::uint32_t &cell = pairs[k * kPairs + (second << 8 | v)];
        n += cell;
        cell = 0;
      }
      first[v] += n;
      both += n;
    }
    hist[second] = both;
  }
  for (int v = 0; v < 256; v++) hist[v] += first[v];
#endif
}

}  // namespace

void luma_histogram(const unsigned short *yc_in, unsigned int hist[256], unsigned char *kept) {
  static_assert(NUMCOLS % kLineWords == 0 && kLineWords % (4 * kPairTables) == 0,
                "rows are counted a line at a time");
  unsigned rows[SMALL_ROWS], cols[SMALL_COLS];
  subsample_grid(rows, cols);
  std::uint32_t *const pairs = pair_tables();
  int next_kept = 0;
  for (int r = 0; r < NUMROWS; r++) {
    const unsigned short *row = yc_in + r * NUMPADCOLS;
    const unsigned short *ahead = yc_in + (r + kPrefetchRows < NUMROWS ? r + kPrefetchRows : r) * NUMPADCOLS;
    for (int c = 0; c < NUMCOLS; c += kLineWords) {
      __builtin_prefetch(ahead + c);
      for (int q = 0; q < kLineWords; q += 4) count4(pairs + (q / 4 % kPairTables) * kPairs, row + c + q);
    }
    if (next_kept < SMALL_ROWS && rows[next_kept] == (unsigned)r) {
      for (int j = 0; j < SMALL_COLS; j++)
        kept[next_kept * SMALL_COLS + j] = (unsigned char)(row[cols[j]] & 0xFF);
      next_kept++;
    }
  }
  pair_sums(pairs, hist);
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
