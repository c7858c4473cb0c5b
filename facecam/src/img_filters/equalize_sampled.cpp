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
#ifdef __ARM_NEON
#include <arm_neon.h>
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

#ifdef __ARM_NEON
// Two lanes of a NEON register into two core registers in one move, which GCC makes a
// store and two loads.
inline void move_pair(uint32x2_t d, std::uint32_t &lo, std::uint32_t &hi) {
  __asm__("vmov %0, %1, %P2" : "=r"(lo), "=r"(hi) : "w"(d));
}

inline void count_at(std::uint32_t address) { ++*reinterpret_cast<std::uint32_t *>(address); }

// Sixteen pixel words the same way: NEON parts the lumas from the chroma, reads them as
// eight pair indices and turns those into the addresses of their counters, the pairs in
// turn in the two tables; the core counts.
inline void count16(std::uint32_t *tables, const unsigned short *words) {
  static_assert(kPairTables == 2 && sizeof(void *) == 4,
                "pairs go to the two tables in turn, by 32-bit address");
  const std::uint32_t t = (std::uint32_t) reinterpret_cast<std::uintptr_t>(tables);
  const uint32x4_t bases = {t, t + kPairs * 4, t, t + kPairs * 4};
  const uint8x16_t lumas = vld2q_u8(reinterpret_cast<const std::uint8_t *>(words)).val[0];
  const uint16x8_t index = vreinterpretq_u16_u8(lumas);
  const uint32x4_t cells[2] = {vaddq_u32(vshll_n_u16(vget_low_u16(index), 2), bases),
                               vaddq_u32(vshll_n_u16(vget_high_u16(index), 2), bases)};
  for (const uint32x4_t &c : cells) {
    std::uint32_t a, b, d, e;
    move_pair(vget_low_u32(c), a, b);
    move_pair(vget_high_u32(c), d, e);
    count_at(a);
    count_at(b);
    count_at(d);
    count_at(e);
  }
}
#endif

// The histogram from the pair tables, which it leaves zero: counter (second << 8 | first)
// counts each of its two lumas once.
__attribute__((always_inline)) inline void pair_sums(std::uint32_t *pairs, unsigned int hist[256]) {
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
#elif defined(__ARM_NEON)
  uint32x4_t first[64];
  for (uint32x4_t &f : first) f = vdupq_n_u32(0);
  for (int second = 0; second < 256; second++) {
    uint32x4_t both = vdupq_n_u32(0);
    for (int v = 0; v < 256; v += 4) {
      uint32x4_t n = vdupq_n_u32(0);
      for (int k = 0; k < kPairTables; k++) {
        std::uint32_t *cell = pairs + k * kPairs + (second << 8 | v);
        n = vaddq_u32(n, vld1q_u32(cell));
        vst1q_u32(cell, vdupq_n_u32(0));
      }
      first[v / 4] = vaddq_u32(first[v / 4], n);
      both = vaddq_u32(both, n);
    }
    const uint32x2_t halves = vadd_u32(vget_low_u32(both), vget_high_u32(both));
    hist[second] = vget_lane_u32(vpadd_u32(halves, halves), 0);
  }
  for (int v = 0; v < 256; v += 4) {
    std::uint32_t f[4];
    vst1q_u32(f, first[v / 4]);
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

// Inlined into both callers, so that the whole frame's pass keeps its constant bounds.
__attribute__((always_inline)) inline void histogram_rows(const unsigned short *yc_in, int first, int last,
                                                          unsigned int hist[256], unsigned char *kept) {
  static_assert(NUMCOLS % kLineWords == 0 && kLineWords % (4 * kPairTables) == 0,
                "rows are counted a line at a time");
  unsigned rows[SMALL_ROWS], cols[SMALL_COLS];
  subsample_grid(rows, cols);
  std::uint32_t *const pairs = pair_tables();
  int next_kept = 0;
  while (next_kept < SMALL_ROWS && rows[next_kept] < (unsigned)first) next_kept++;
  for (int r = first; r < last; r++) {
    const unsigned short *row = yc_in + r * NUMPADCOLS;
    const unsigned short *ahead = yc_in + (r + kPrefetchRows < last ? r + kPrefetchRows : r) * NUMPADCOLS;
    for (int c = 0; c < NUMCOLS; c += kLineWords) {
      __builtin_prefetch(ahead + c);
#ifdef __ARM_NEON
      for (int q = 0; q < kLineWords; q += 16) count16(pairs, row + c + q);
#else
      for (int q = 0; q < kLineWords; q += 4) count4(pairs + (q / 4 % kPairTables) * kPairs, row + c + q);
#endif
    }
    if (next_kept < SMALL_ROWS && rows[next_kept] == (unsigned)r) {
      for (int j = 0; j < SMALL_COLS; j++)
        kept[next_kept * SMALL_COLS + j] = (unsigned char)(row[cols[j]] & 0xFF);
      next_kept++;
    }
  }
  pair_sums(pairs, hist);
}

}  // namespace

void luma_histogram(const unsigned short *yc_in, unsigned int hist[256], unsigned char *kept) {
  histogram_rows(yc_in, 0, NUMROWS, hist, kept);
}

void luma_histogram_rows(const unsigned short *yc_in, int first, int last, unsigned int hist[256],
                         unsigned char *kept) {
  histogram_rows(yc_in, first, last, hist, kept);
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
