// The whole motion chain as one pass down the frame stores, giving the bytes of its
// bodies run one by one (pad, both Sobel passes, diff_image, the 5x5 majority,
// combo_image, ext) without forming their pictures: the edge terms of three rows per
// frame and eight motion rows stay in the first-level cache.
//
// Motion of row r needs frame-store rows r-1 .. r+1 of both frames; output row r needs
// motion rows r-2 .. r+2 and frame-store row r of the current frame.
//
// Edges are 0/255, so diff_image marks exactly the pixels with an edge now and none
// before, as 0/255; here as 0/1 (0/0xFF on the board's processor). For such a mask
// with k of the 25 window cells set, the approximate median is (255 k) >> 5 when the
// centre and at least two of the 16 ring cells are set, else 0. It is monotonic in k,
// so a threshold t > 0 is reached exactly when the centre is set, k - k3 >= 2 (k3 = set
// cells of the inner 3x3) and k reaches the least k whose median reaches t. Threshold 0
// keeps the mask and counts every interior position.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>
#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "frame_size.h"
#include "fused_chain.h"
#include "hw_motion_detect.h"
#include "image_cores.h"
#include "img_filters.h"
#include "sobel_rows.h"
#include "vector_clones.h"

namespace {

// Rows of the majority's result that may be non-zero (two-pixel frame excluded).
constexpr int kFirstMedianRow = 2, kLastMedianRow = NUMROWS - 3;
constexpr int kInteriorPerRow = NUMCOLS - 4;
constexpr int kAhead = 8;  // frame-store rows fetched ahead of the newest one read
constexpr int kRing = 8;   // a power of two above the five motion rows a median row reads
#if defined(__ARM_NEON)
constexpr int kMotionPad = 32;  // zeros beyond both ends of a motion row: the majority's end blocks read them
#else
constexpr int kMotionPad = 0;
#endif

struct Red {
  alignas(32) unsigned short pix[NUMCOLS];
  Red() {
    for (int c = 0; c < NUMCOLS; c++)
      pix[c] = (c & 1) ? (MOTION_V << 8) | MOTION_Y : (MOTION_U << 8) | MOTION_Y;
  }
};
const Red red;

// Terms of one row; columns 0 and NUMCOLS - 1 stay 0, so that whole blocks of columns
// may read them (their results are discarded).
struct Terms {
  alignas(32) short d[NUMCOLS] = {};
  alignas(32) short s[NUMCOLS] = {};
};

// Work goes in blocks of columns: where a block has nothing to decide (no edge in the
// current frame, no motion near a majority, no mark to paint), its result is known.
constexpr int kBlock = 32;

inline bool any_set(const unsigned char *bytes, int n) {
  uint64_t any = 0;
  for (int i = 0; i < n; i += 8) {
    uint64_t w;
    memcpy(&w, bytes + i, 8);
    any |= w;
  }
  return any != 0;
}

// Zeros over one block of bytes. GCC calls the library for a short memset on the
// board's processor; two quadword stores cost less than the call.
inline void clear_block(unsigned char *bytes) {
#if defined(__ARM_NEON)
  static_assert(kBlock == 32, "two quadwords a block");
  vst1q_u8(bytes, vdupq_n_u8(0));
  vst1q_u8(bytes + 16, vdupq_n_u8(0));
#else
  memset(bytes, 0, kBlock);
#endif
}

// Output frame-store rows go past the caches when the store allows it: nothing reads
// them back here, and the display reads them from memory anyway. Streamed a cache line
// at a time among the motion pass's work, as a burst would wait on the write buffers.
constexpr int kLine = 64 / sizeof(unsigned short);  // pixels per cache line

#if defined(__ARM_NEON)
// One cache line of an output row from the picture, or zeros; the pointers move on. No
// library call, which would cost more than the line, and 32 bytes an instruction.
inline void copy_line(const unsigned short *&src, unsigned short *&dst) {
  asm volatile(
      "vld1.8 {d16-d19}, [%[src]]!\n\t"
      "vld1.8 {d20-d23}, [%[src]]!\n\t"
      "vst1.8 {d16-d19}, [%[dst]]!\n\t"
      "vst1.8 {d20-d23}, [%[dst]]!"
      : [src] "+r"(src), [dst] "+r"(dst)
      :
      : "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "memory");
}

inline void zero_line(unsigned short *&dst) {
  asm volatile(
      "vmov.i8 q8, #0\n\t"
      "vmov.i8 q9, #0\n\t"
      "vst1.8  {d16-d19}, [%[dst]]!\n\t"
      "vst1.8  {d16-d19}, [%[dst]]!"
      : [dst] "+r"(dst)
      :
      : "d16", "d17", "d18", "d19", "memory");
}
#endif

inline void stream_line(unsigned short *dst, const unsigned short *src) {
#if defined(__SSE2__)
  __m128i *d = reinterpret_cast<__m128i *>(dst);
  for (int i = 0; i < 4; i++)
    _mm_stream_si128(d + i,
                     src ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(src) + i) : _mm_setzero_si128());
#elif defined(__ARM_NEON)
  if (src)
    copy_line(src, dst);
  else
    zero_line(dst);
#else
  if (src)
    memcpy(dst, src, 64);
  else
    memset(dst, 0, 64);
#endif
}

// One output frame-store row: the picture row, then zeros.
void write_store_row(const unsigned short *picture, unsigned short *row, bool stream) {
  if (stream) {
    for (int c = 0; c < NUMPADCOLS; c += kLine) stream_line(row + c, c < NUMCOLS ? picture + c : nullptr);
    return;
  }
  memcpy(row, picture, NUMCOLS * sizeof(unsigned short));
  memset(row + NUMCOLS, 0, (NUMPADCOLS - NUMCOLS) * sizeof(unsigned short));
}

// An output row to stream during a motion row: `picture` into frame-store row `row`.
struct PendingRow {
  const unsigned short *picture;
  unsigned short *row;
};

#if defined(__ARM_NEON)
// On the board's processor a motion row holds 0 or 0xFF a byte (the majority below
// counts them as such).
//
// sobel_edge of 16 columns from each row's terms: an interleaving load puts the even
// columns in one vector and the odd in another, and the interleaving store of the
// results puts them back in column order. |gx| + |gy| is at most 2040; saturated to a
// byte it still exceeds the threshold, below 255, exactly when it did. Written out, as
// GCC gives each load an address of its own and moves the results into the store's
// registers.
static_assert(SOBEL_EDGE_THRESHOLD < 255, "the sum saturated to a byte decides as the whole sum");
#define EDGES16_TEXT                   \
  "vld2.16    {d0-d3}, [%[d0]]!\n\t"   \
  "vld2.16    {d4-d7}, [%[d1]]!\n\t"   \
  "vld2.16    {d16-d19}, [%[d2]]!\n\t" \
  "vld2.16    {d20-d23}, [%[s0]]!\n\t" \
  "vld2.16    {d24-d27}, [%[s2]]!\n\t" \
  "vadd.i16   q0, q0, q8\n\t"          \
  "vadd.i16   q1, q1, q9\n\t"          \
  "vmla.i16   q0, q2, %q[two]\n\t"     \
  "vmla.i16   q1, q3, %q[two]\n\t"     \
  "vabs.s16   q0, q0\n\t"              \
  "vabs.s16   q1, q1\n\t"              \
  "vaba.s16   q0, q10, q12\n\t"        \
  "vaba.s16   q1, q11, q13\n\t"        \
  "vqmovn.u16 d0, q0\n\t"              \
  "vqmovn.u16 d1, q1\n\t"              \
  "vcgt.u8    q0, q0, %q[threshold]\n\t"
#define CLEAR16_TEXT               \
  "vld2.8     {d2-d3}, [%[m]]\n\t" \
  "vbic       q1, q1, q0\n\t"      \
  "vst2.8     {d2-d3}, [%[m]]!\n\t"
struct EdgeRows {
  const short *d0, *d1, *d2, *s0, *s2;
  EdgeRows(const Terms &t0, const Terms &t1, const Terms &t2, int c)
      : d0(t0.d + c), d1(t1.d + c), d2(t2.d + c), s0(t0.s + c), s2(t2.s + c) {}
  // The next 32 columns' edges, written at m; the pointers move on.
  void edges32(unsigned char *&m) {
    const int16x8_t two = vdupq_n_s16(2);
    const uint8x16_t threshold = vdupq_n_u8(SOBEL_EDGE_THRESHOLD);
    asm volatile(EDGES16_TEXT "vst2.8     {d0-d1}, [%[m]]!\n\t" EDGES16_TEXT "vst2.8     {d0-d1}, [%[m]]!"
                 : [d0] "+r"(d0), [d1] "+r"(d1), [d2] "+r"(d2), [s0] "+r"(s0), [s2] "+r"(s2), [m] "+r"(m)
                 : [two] "w"(two), [threshold] "w"(threshold)
                 : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d16", "d17", "d18", "d19", "d20", "d21",
                   "d22", "d23", "d24", "d25", "d26", "d27", "memory");
  }
};

// The previous frame's edges of 32 columns from c on, cleared from those of m.
inline void clear_edges32(const Terms &t0, const Terms &t1, const Terms &t2, int c, unsigned char *m) {
  const short *d0 = t0.d + c, *d1 = t1.d + c, *d2 = t2.d + c, *s0 = t0.s + c, *s2 = t2.s + c;
  const int16x8_t two = vdupq_n_s16(2);
  const uint8x16_t threshold = vdupq_n_u8(SOBEL_EDGE_THRESHOLD);
  asm volatile(EDGES16_TEXT CLEAR16_TEXT EDGES16_TEXT CLEAR16_TEXT
               : [d0] "+r"(d0), [d1] "+r"(d1), [d2] "+r"(d2), [s0] "+r"(s0), [s2] "+r"(s2), [m] "+r"(m)
               : [two] "w"(two), [threshold] "w"(threshold)
               : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d16", "d17", "d18", "d19", "d20", "d21",
                 "d22", "d23", "d24", "d25", "d26", "d27", "memory");
}
#undef EDGES16_TEXT
#undef CLEAR16_TEXT

inline void fetch_block(const char *ahead_p, const char *ahead_c, int b) {
  __builtin_prefetch(ahead_p + b * sizeof(unsigned short));
  __builtin_prefetch(ahead_c + b * sizeof(unsigned short));
}

// Whether any of 32 bytes is set. GCC moves a doubleword to the core through the stack.
inline bool any_set32(const unsigned char *bytes) {
  uint32_t low, high;
  asm("vld1.8 {d16-d19}, [%[bytes]]\n\t"
      "vorr   q8, q8, q9\n\t"
      "vorr   d16, d16, d17\n\t"
      "vmov   %[low], %[high], d16"
      : [low] "=r"(low), [high] "=r"(high)
      : [bytes] "r"(bytes), "m"(*reinterpret_cast<const unsigned char(*)[32]>(bytes))
      : "d16", "d17", "d18", "d19");
  return (low | high) != 0;
}
#endif

// Set where the current frame has an edge at the middle of rows c0..c2 and the previous
// frame none at the middle of p0..p2; 0 on the frame columns. Per block it also fetches
// one cache line of each of `ahead_p` and `ahead_c` (picture parts of frame-store rows)
// and streams a line of `out` when there is one.
#if defined(__ARM_NEON)
VECTOR_CLONES void motion_row(const Terms &__restrict p0, const Terms &__restrict p1,
                              const Terms &__restrict p2, const Terms &__restrict c0,
                              const Terms &__restrict c1, const Terms &__restrict c2, const char *ahead_p,
                              const char *ahead_c, PendingRow out, unsigned char *__restrict m) {
  static_assert(kBlock == kLine, "a block of picture pixels is one cache line");
  static_assert((NUMPADCOLS - NUMCOLS) / kLine <= NUMCOLS / kBlock, "the zeros fit in the first pass");
  // Without rows to fetch, the pass fetches its own terms: cheaper than a test a block.
  if (!ahead_p) {
    ahead_p = reinterpret_cast<const char *>(c0.d);
    ahead_c = reinterpret_cast<const char *>(c2.d);
  }
  EdgeRows now(c0, c1, c2, 0);
  unsigned char *next = m;
  const unsigned short *picture = out.picture;
  unsigned short *row = out.row, *zeros = out.row + NUMCOLS;
  constexpr int kZeroBlocks = (NUMPADCOLS - NUMCOLS) / kLine;
  int b = 0;
  if (out.row) {
    for (; b < kZeroBlocks * kBlock; b += kBlock) {
      fetch_block(ahead_p, ahead_c, b);
      copy_line(picture, row);
      zero_line(zeros);
      now.edges32(next);
    }
    for (; b < NUMCOLS; b += kBlock) {
      fetch_block(ahead_p, ahead_c, b);
      copy_line(picture, row);
      now.edges32(next);
    }
  }
  for (; b < NUMCOLS; b += kBlock) {
    fetch_block(ahead_p, ahead_c, b);
    now.edges32(next);
  }
  m[0] = m[NUMCOLS - 1] = 0;
  for (int b = 0; b < NUMCOLS; b += kBlock) {
    if (!any_set32(m + b)) continue;
    clear_edges32(p0, p1, p2, b, m + b);
  }
}
#else
VECTOR_CLONES void motion_row(const Terms &__restrict p0, const Terms &__restrict p1,
                              const Terms &__restrict p2, const Terms &__restrict c0,
                              const Terms &__restrict c1, const Terms &__restrict c2, const char *ahead_p,
                              const char *ahead_c, PendingRow out, unsigned char *__restrict m) {
  static_assert(kBlock == kLine, "a block of picture pixels is one cache line");
  static_assert((NUMPADCOLS - NUMCOLS) / kLine <= NUMCOLS / kBlock, "the zeros fit in the second pass");
  for (int b = 0; b < NUMCOLS; b += kBlock) {
    if (ahead_p) {
      __builtin_prefetch(ahead_p + b * sizeof(unsigned short));
      __builtin_prefetch(ahead_c + b * sizeof(unsigned short));
    }
    if (out.row) stream_line(out.row + b, out.picture + b);
    for (int c = b; c < b + kBlock; c++) m[c] = sobel_edge(c0.d[c], c1.d[c], c2.d[c], c0.s[c], c2.s[c]);
  }
  m[0] = m[NUMCOLS - 1] = 0;
  for (int b = 0; b < NUMCOLS; b += kBlock) {
    if (out.row && NUMCOLS + b < NUMPADCOLS) stream_line(out.row + NUMCOLS + b, nullptr);
    if (!any_set(m + b, kBlock)) continue;
    for (int c = b; c < b + kBlock; c++) m[c] &= !sobel_edge(p0.d[c], p1.d[c], p2.d[c], p0.s[c], p2.s[c]);
  }
}
#endif

#if defined(__ARM_NEON)
// Column sums over five and three of the motion rows at columns c .. c + 15, each set
// cell adding 0xFF: minus the set-cell counts (at most 5), modulo 256.
struct ColumnSums {
  uint8x16_t five, three;
};
inline ColumnSums column_sums(const unsigned char *const m[5], int c) {
  const uint8x16_t three = vaddq_u8(vaddq_u8(vld1q_u8(m[1] + c), vld1q_u8(m[2] + c)), vld1q_u8(m[3] + c));
  return {vaddq_u8(vaddq_u8(three, vld1q_u8(m[0] + c)), vld1q_u8(m[4] + c)), three};
}

// 0xFF where the window centred on each of 16 columns decides a mark, from the sums of
// the columns left of them, theirs and those right of them. The five-wide sum goes by
// pair sums: h[c] = v5[c] + v5[c + 1], k[c] = h[c - 2] + h[c] + v5[c + 2].
inline uint8x16_t decide16(const ColumnSums &left, const ColumnSums &mid, const ColumnSums &right,
                           uint8x16_t centre, uint8x16_t kmin, uint8x16_t ring_min) {
  const uint8x16_t h_left = vaddq_u8(left.five, vextq_u8(left.five, mid.five, 1));
  const uint8x16_t h = vaddq_u8(mid.five, vextq_u8(mid.five, right.five, 1));
  const uint8x16_t minus_k =
      vaddq_u8(vaddq_u8(vextq_u8(h_left, h, 14), h), vextq_u8(mid.five, right.five, 2));
  const uint8x16_t minus_k3 =
      vaddq_u8(vaddq_u8(vextq_u8(left.three, mid.three, 15), mid.three), vextq_u8(mid.three, right.three, 1));
  const uint8x16_t k = vreinterpretq_u8_s8(vnegq_s8(vreinterpretq_s8_u8(minus_k)));
  const uint8x16_t ring = vsubq_u8(minus_k3, minus_k);  // k - k3
  return vandq_u8(centre, vandq_u8(vcgeq_u8(k, kmin), vcgeq_u8(ring, ring_min)));
}

// 16 pixels of the output row red where marked.
inline void paint16(uint8x16_t marks, const unsigned short *in, unsigned short *out) {
  const uint16x8_t red0 = vld1q_u16(red.pix), red1 = vld1q_u16(red.pix + 8);
  const uint8x16x2_t mask = vzipq_u8(marks, marks);  // each mark over both bytes of its pixel
  vst1q_u16(out, vbslq_u16(vreinterpretq_u16_u8(mask.val[0]), red0, vld1q_u16(in)));
  vst1q_u16(out + 8, vbslq_u16(vreinterpretq_u16_u8(mask.val[1]), red1, vld1q_u16(in + 8)));
}

// The majority over motion rows m[0..4] (m[2] the row's own, each readable 16 bytes
// beyond both ends): how many of the row's pixels reach the least set-cell count `kmin`
// with at least `ring_min` set ring cells and a set centre, the two-pixel frame
// excluded; those pixels of `out` (if any) are painted red over the picture `in` there.
// Only blocks whose centre row has motion can mark. Only the frame's windows reach
// beyond the row's ends.
VECTOR_CLONES unsigned majority_paint_row(const unsigned char *const m[5], unsigned char kmin_value,
                                          unsigned char ring_min_value, const unsigned short *in,
                                          unsigned short *out) {
  static const uint8_t kFrame[32] = {0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0};
  const uint8x16_t kmin = vdupq_n_u8(kmin_value), ring_min = vdupq_n_u8(ring_min_value);
  uint8x16_t count = vdupq_n_u8(0);  // minus the marks of each lane, at most 2 a block
  bool any = false;
  for (int b = 0; b < NUMCOLS; b += kBlock) {
    if (!any_set32(m[2] + b)) continue;
    const ColumnSums left = column_sums(m, b - 16), mid0 = column_sums(m, b), mid1 = column_sums(m, b + 16),
                     right = column_sums(m, b + 32);
    uint8x16_t marks0 = decide16(left, mid0, mid1, vld1q_u8(m[2] + b), kmin, ring_min);
    uint8x16_t marks1 = decide16(mid0, mid1, right, vld1q_u8(m[2] + b + 16), kmin, ring_min);
    if (b == 0) marks0 = vandq_u8(marks0, vld1q_u8(kFrame));
    if (b == NUMCOLS - kBlock) marks1 = vandq_u8(marks1, vld1q_u8(kFrame + 16));
    count = vaddq_u8(count, vaddq_u8(marks0, marks1));
    if (out) {
      paint16(marks0, in + b, out + b);
      paint16(marks1, in + b + 16, out + b + 16);
    }
    any = true;
  }
  if (!any) return 0;
  const uint8x16_t marked = vreinterpretq_u8_s8(vnegq_s8(vreinterpretq_s8_u8(count)));
  const uint64x2_t sum = vpaddlq_u32(vpaddlq_u16(vpaddlq_u8(marked)));
  return (unsigned)(vgetq_lane_u64(sum, 0) + vgetq_lane_u64(sum, 1));
}
#else
// 1 where the majority over motion rows m0..m4 (m2 the row's own) reaches the least
// set-cell count `kmin` with at least `ring_min` set ring cells and a set centre; 0 on
// the two-pixel frame. Returns how many are 1.
VECTOR_CLONES unsigned majority_row(const unsigned char *__restrict m0, const unsigned char *__restrict m1,
                                    const unsigned char *__restrict m2, const unsigned char *__restrict m3,
                                    const unsigned char *__restrict m4, unsigned char kmin,
                                    unsigned char ring_min, unsigned char *__restrict marks) {
  // Column sums over five and three rows, with zero columns beyond both sides.
  constexpr int kPad = kBlock;  // keeps the sums' stores aligned
  alignas(32) unsigned char v5[kPad + NUMCOLS + kPad], v3[kPad + NUMCOLS + kPad];
  for (unsigned char *pad : {v5, v5 + kPad + NUMCOLS, v3, v3 + kPad + NUMCOLS}) clear_block(pad);
  for (int c = 0; c < NUMCOLS; c++) {
    v3[kPad + c] = (unsigned char)(m1[c] + m2[c] + m3[c]);
    v5[kPad + c] = (unsigned char)(v3[kPad + c] + m0[c] + m4[c]);
  }
  bool any = false;
  for (int b = 0; b < NUMCOLS; b += kBlock) {
    // The block's windows reach two columns beyond it on each side.
    if (!any_set(v5 + kPad + b - 8, kBlock + 16)) {
      clear_block(marks + b);
      continue;
    }
    for (int c = b; c < b + kBlock; c++) {
      const unsigned char *w5 = v5 + kPad + c, *w3 = v3 + kPad + c;
      const unsigned char k = (unsigned char)(w5[-2] + w5[-1] + w5[0] + w5[1] + w5[2]);
      const unsigned char k3 = (unsigned char)(w3[-1] + w3[0] + w3[1]);
      marks[c] = m2[c] & (k >= kmin) & ((unsigned char)(k - k3) >= ring_min);
    }
    any = true;
  }
  marks[0] = marks[1] = marks[NUMCOLS - 2] = marks[NUMCOLS - 1] = 0;
  if (!any) return 0;
  // Marks are 0 or 1, summed eight at a time as the bytes of a word: no byte of the
  // sum reaches NUMCOLS / 8 = 160; then folded into 16-bit lanes (at most 320 each).
  uint64_t sum = 0;
  for (int c = 0; c < NUMCOLS; c += 8) {
    uint64_t w;
    memcpy(&w, marks + c, 8);
    sum += w;
  }
  const uint64_t lanes = (sum & 0x00FF00FF00FF00FFull) + ((sum >> 8) & 0x00FF00FF00FF00FFull);
  return (unsigned)((lanes * 0x0001000100010001ull) >> 48);
}

// The picture row with the marked pixels red, block by block where there are any.
VECTOR_CLONES void paint_row(const unsigned char *__restrict marks, const unsigned short *__restrict in,
                             unsigned short *__restrict out) {
  for (int b = 0; b < NUMCOLS; b += kBlock) {
    if (!any_set(marks + b, kBlock)) {
      memcpy(out + b, in + b, kBlock * sizeof(unsigned short));
      continue;
    }
    for (int c = b; c < b + kBlock; c++) {
      const unsigned short marked = (unsigned short)-(short)marks[c];
      out[c] = (unsigned short)((red.pix[c] & marked) | (in[c] & ~marked));
    }
  }
}
#endif

// Output rows first .. last - 1 and how many of their pixels are marked. They need
// motion rows first - 2 .. last + 1, and those frame-store rows first - 3 .. last + 2.
unsigned motion_rows(int first, int last, const unsigned short *rgb_data_prev,
                     const unsigned short *rgb_data_in, unsigned short *rgb_data_out, unsigned char threshold,
                     unsigned char kmin, unsigned char ring_min, bool paint) {
  const bool stream = reinterpret_cast<uintptr_t>(rgb_data_out) % 16 == 0;

  Terms prev_terms[3], in_terms[3];
  alignas(32) unsigned char motion[kRing][kMotionPad + NUMCOLS + kMotionPad];
#if defined(__ARM_NEON)
  auto motion_at = [&](int m) { return motion[m % kRing] + kMotionPad; };
  for (unsigned char *row : motion) {
    clear_block(row + kMotionPad - kBlock);
    clear_block(row + kMotionPad + NUMCOLS);
  }
#else
  alignas(32) unsigned char marks[NUMCOLS];
  alignas(32) unsigned short painted[NUMCOLS];
#endif
  unsigned int count = 0;
  auto store_row = [](auto *store, int r) { return store + r * NUMPADCOLS; };
  // Each frame-store row is a page of its own, and the hardware prefetchers stop at
  // page ends: the motion pass fetches the rows kAhead rows on, line by line among its
  // work, as a burst of prefetches would stall on the free miss buffers.
  auto ahead = [&](const unsigned short *store, int t) {
    return t + kAhead <= last + 2 && t + kAhead < NUMROWS
               ? reinterpret_cast<const char *>(store_row(store, t + kAhead))
               : nullptr;
  };
#if defined(__ARM_NEON)
  // The marks go over the output row once it is written, only where the motion is.
  auto mark_row = [&](int r, PendingRow out) {
    if (!out.row || r < kFirstMedianRow || r > kLastMedianRow) return;
    const unsigned char *const rows[5] = {motion_at(r - 2), motion_at(r - 1), motion_at(r), motion_at(r + 1),
                                          motion_at(r + 2)};
    const unsigned marked = majority_paint_row(rows, kmin, ring_min, out.picture, paint ? out.row : nullptr);
    count += threshold == 0 ? kInteriorPerRow : marked;
  };
#endif
  // Iteration t forms output row t - 4 (from motion rows t - 6 .. t - 2), reads
  // frame-store row t and forms motion row t - 1, streaming the output row meanwhile.
  for (int t = std::max(0, first - 3); t < std::min(NUMROWS, last) + 4; t++) {
    const int r = t - 4;
    PendingRow out{nullptr, nullptr};
    if (r >= first && r < last) {
      out = {store_row(rgb_data_in, r), store_row(rgb_data_out, r)};
#if !defined(__ARM_NEON)
      if (r >= kFirstMedianRow && r <= kLastMedianRow) {
        const unsigned marked =
            majority_row(motion[(r - 2) % kRing], motion[(r - 1) % kRing], motion[r % kRing],
                         motion[(r + 1) % kRing], motion[(r + 2) % kRing], kmin, ring_min, marks);
        count += threshold == 0 ? kInteriorPerRow : marked;
        if (paint && marked) {
          paint_row(marks, out.picture, painted);
          out.picture = painted;
        }
      }
#endif
    }
    if (t < NUMROWS && t <= last + 2)
      sobel_row_terms_pair(store_row(rgb_data_prev, t), prev_terms[t % 3].d, prev_terms[t % 3].s,
                           store_row(rgb_data_in, t), in_terms[t % 3].d, in_terms[t % 3].s);
    const int m = t - 1;  // motion row
    const bool needed = m >= first - 2 && m <= last + 1;
    if (needed && m > 0 && m < NUMROWS - 1) {
      motion_row(prev_terms[(m - 1) % 3], prev_terms[m % 3], prev_terms[(m + 1) % 3], in_terms[(m - 1) % 3],
                 in_terms[m % 3], in_terms[(m + 1) % 3], ahead(rgb_data_prev, t), ahead(rgb_data_in, t),
                 stream ? out : PendingRow{nullptr, nullptr}, motion[m % kRing] + kMotionPad);
      if (!stream && out.row) write_store_row(out.picture, out.row, false);
#if defined(__ARM_NEON)
      mark_row(r, out);
#endif
      continue;
    }
    for (const char *row : {ahead(rgb_data_prev, t), ahead(rgb_data_in, t)})
      for (int b = 0; row && b < NUMCOLS * 2; b += 64) __builtin_prefetch(row + b);
    if (m == 0 || m == NUMROWS - 1)
      memset(motion[m % kRing] + kMotionPad, 0, NUMCOLS);  // the Sobel frame: no motion
    if (out.row) write_store_row(out.picture, out.row, stream);
#if defined(__ARM_NEON)
    mark_row(r, out);
#endif
  }
#if defined(__SSE2__)
  _mm_sfence();  // the streamed rows are in memory before the chain reports done
#endif
  return count;
}

}  // namespace

// Two parts of the output rows on both cores where the schedules split; the motion rows
// beside the cut are formed by both.
void motion_fused(unsigned short *rgb_data_prev, unsigned short *rgb_data_in, unsigned short *rgb_data_out,
                  unsigned char threshold, unsigned char pass_through_option, unsigned int *mpix) {
  // The least set-cell count whose median reaches the threshold (26: none does).
  unsigned char kmin = 0;
  while (kmin <= 25 && ((255u * kmin) >> 5) < threshold) kmin++;
  const unsigned char ring_min = threshold == 0 ? 0 : 2;
  const bool paint = pass_through_option != 1;
  if (!accel::kSplitSchedules) {
    *mpix =
        motion_rows(0, NUMROWS, rgb_data_prev, rgb_data_in, rgb_data_out, threshold, kmin, ring_min, paint);
    return;
  }
  unsigned counts[2];
  accel::in_two_parts([&](int part) {
    // 11 rows above the middle: there the halves of the synthetic scene cost the same
    // under qemu-arm, and the sample clip's costlier upper half costs less than either.
    constexpr int kMiddle = NUMROWS / 2 - 11;
    counts[part] = motion_rows(part == 0 ? 0 : kMiddle, part == 0 ? kMiddle : NUMROWS, rgb_data_prev,
                               rgb_data_in, rgb_data_out, threshold, kmin, ring_min, paint);
  });
  *mpix = counts[0] + counts[1];
}
