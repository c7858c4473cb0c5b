// The chain row by row. What each body's output becomes here:
//
// - ycbcr_pad2rgb and subsample: only the 426 selected pixels of the 341 selected
//   frame-store rows are converted, straight into colour planes; the dropped words
//   and the padding carry nothing.
// - gaussb: the library's 3x3 blur of 8-bit pictures is exact fixed point with the
//   kernel (61, 134, 61) / 256 on each axis, the sum of 65536ths rounded half up;
//   integer sums are exact in any order, so the rows are blurred across (in 16 bits:
//   at most 256 x 255), held for one row of halo, then combined down in 32 bits.
//   Reflect-101 borders: row -1 is row 1.
// - MogColor: each blurred row updates its pixels' model at once, sixteen, eight or
//   four lanes at a time where the processor has AVX-512, AVX2 or NEON, the body's own
//   pixel operator for the rest (for every pixel on other processors, and for the
//   groups of four NEON cannot take exactly).
// - erosion and dilation: a 3x3 minimum and a 21x21 maximum are separable, and the
//   outside of the picture never wins either; the maximum over 21 goes by doubling,
//   across within a row and down through rings of rows.
// - fork_stream and y2y_ext: each cleaned row is written to the cleaned mask and to
//   its video-memory row.
#include "chain_schedule.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#if defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "chain_schedule_internal.h"
#include "image_cores.h"
#include "subsample_grid.h"
#include "vector_clones.h"
#include "vector_units.h"

namespace {

// The row loops are written for the compiler's vectoriser (VECTOR_CLONES). On the board's
// processor the model's input rows are NEON by hand: GCC's own forms spent as many
// instructions again on addresses, lane moves and widening.
constexpr int W = NUMCOLS_SUB, H = NUMROWS_SUB;

// The subsampler's grid and each selected column's chroma coefficients m (red, green,
// blue), which depend on the parity of the frame-store column, also as m = 256 a + b
// with a the nearest whole number (|b| <= 128); built at compile time.
struct Grid {
  int rows[H]{};
  int cols[W]{};
  int16_t coef[3][W]{}, whole[3][W]{}, part[3][W]{};
  // Runs of columns three apart: columns 3x + offset for begin <= x < end.
  struct Run {
    int begin, end, offset;
  } runs[W]{};
  int run_count = 0;
  int shortest_run = W;
  constexpr Grid() {
    unsigned taken_rows[H]{}, taken_cols[W]{};
    subsample_positions(NUMROWS, H, taken_rows);
    subsample_positions(NUMCOLS, W, taken_cols);
    for (int x = 0; x < W; x++) {
      cols[x] = static_cast<int>(taken_cols[x]);
      const bool odd = cols[x] & 1;
      coef[0][x] = odd ? 409 : 0;
      coef[1][x] = odd ? -208 : -100;
      coef[2][x] = odd ? 0 : 516;
      for (int ch = 0; ch < 3; ch++) {
        whole[ch][x] = static_cast<int16_t>((coef[ch][x] + 128) >> 8);
        part[ch][x] = static_cast<int16_t>(coef[ch][x] - 256 * whole[ch][x]);
      }
    }
    for (int y = 0; y < H; y++) rows[y] = static_cast<int>(taken_rows[y]);
    for (int x = 0; x < W; x++) {
      if (x == 0 || cols[x] - 3 * x != runs[run_count - 1].offset)
        runs[run_count++] = {x, x, cols[x] - 3 * x};
      runs[run_count - 1].end = x + 1;
    }
    for (int i = 0; i < run_count; i++) shortest_run = std::min(shortest_run, runs[i].end - runs[i].begin);
  }
};
constexpr Grid kGrid;

// One selected frame-store row to three planes of 8-bit colour values, with one
// reflected column on each side for the blur.
struct ColourRow {
  uint8_t plane[3][W + 2];
};

inline uint8_t clamp_byte(int32_t v) { return v > 255 ? 255 : (v < 0 ? 0 : v); }

#if defined(__ARM_NEON)
// Quadword loads and stores that step their pointer on: GCC keeps a separate address
// for each access of a row loop otherwise, as many instructions as the loop's own work.
template <typename T, typename V>
inline V load_next(const T *&p) {
  V v;
  __asm__("vld1.8 {%e0-%f0}, [%1]!"
          : "=w"(v), "+r"(p)
          : "m"(*reinterpret_cast<const T(*)[16 / sizeof(T)]>(p)));
  return v;
}
template <typename T, typename V>
inline void store_next(T *&p, V v) {
  __asm__("vst1.8 {%e2-%f2}, [%0]!" : "+r"(p), "=m"(*reinterpret_cast<T(*)[16 / sizeof(T)]>(p)) : "w"(v));
}
inline void store_next(uint8_t *&p, uint8x8_t v) {
  __asm__("vst1.8 {%P2}, [%0]!" : "+r"(p), "=m"(*reinterpret_cast<uint8_t(*)[8]>(p)) : "w"(v));
}

// A row pass of n >= kStep columns: `group` does kStep of them and moves each of
// `pointers` on by kStep. The last group ends at column n, over columns the one before
// did when n is not a multiple of kStep.
template <int kStep, typename Group, typename... T>
inline void along_row(int n, Group group, T *&...pointers) {
  for (int g = 0; g < n / kStep; g++) group();
  if (n % kStep == 0) return;
  ((pointers -= kStep - n % kStep), ...);
  group();
}

// Eight selected pixels of a run at a time: vld3 takes every third word, the word of
// column 3x + offset. With 298 = 256 + 42 and m = 256 a + b,
//   (298 c + m k + r) >> 8 = c + a k + ((42 c + b k + r) >> 8)
// exactly, and every term fits 16 bits (|42 c + b k + r| < 30000); the rounding shift
// adds r = 128 for red and blue, and the saturating narrowing is the clamp. A lane's
// coefficients follow its column's parity, which repeats every eight columns of a run.
class ConvertRun {
 public:
  explicit ConvertRun(int x) {
    for (int ch = 0; ch < 3; ch++)
      a[ch] = vld1q_s16(kGrid.whole[ch] + x), b[ch] = vld1q_s16(kGrid.part[ch] + x);
  }
  // `groups` groups of eight from `word` on, into the planes from r, g and bl on.
  void convert(const unsigned short *word, uint8_t *r, uint8_t *g, uint8_t *bl, int groups) const {
    // In registers for the loop: a store through the planes could reach a member.
    const int16x8_t ar = a[0], ag = a[1], ab = a[2], br = b[0], bg = b[1], bb = b[2];
    for (int n = 0; n < groups; n++) {
      const uint16x8_t p = vld3q_u16(word).val[0];
      word += 24;
      const int16x8_t c = vreinterpretq_s16_u16(vsubl_u8(vmovn_u16(p), vdup_n_u8(16)));
      const int16x8_t k = vreinterpretq_s16_u16(vsubl_u8(vshrn_n_u16(p, 8), vdup_n_u8(128)));
      const int16x8_t c42 = vmulq_s16(c, vdupq_n_s16(42));
      store_next(r, vqmovun_s16(vrsraq_n_s16(vmlaq_s16(c, k, ar), vmlaq_s16(c42, k, br), 8)));
      store_next(g, vqmovun_s16(vsraq_n_s16(vmlaq_s16(c, k, ag), vmlaq_s16(c42, k, bg), 8)));
      store_next(bl, vqmovun_s16(vrsraq_n_s16(vmlaq_s16(c, k, ab), vmlaq_s16(c42, k, bb), 8)));
    }
  }

 private:
  int16x8_t a[3], b[3];
};
#endif

VECTOR_CLONES void convert_row(const unsigned short *in, ColourRow &out) {
#if defined(__ARM_NEON)
  // Eight columns a group, the last group of each run ending at its end.
  static_assert(kGrid.shortest_run >= 8, "every run holds a group");
  static_assert(kGrid.cols[W - 1] + 2 < NUMPADCOLS, "vld3 stays in the row");
  for (int i = 0; i < kGrid.run_count; i++) {
    const Grid::Run &run = kGrid.runs[i];
    auto at = [&](int ch, int x) { return out.plane[ch] + 1 + x; };
    const unsigned short *word = in + run.offset;
    const int groups = (run.end - run.begin - 1) / 8, last = run.end - 8;
    ConvertRun(run.begin).convert(word + 3 * run.begin, at(0, run.begin), at(1, run.begin), at(2, run.begin),
                                  groups);
    ConvertRun(last).convert(word + 3 * last, at(0, last), at(1, last), at(2, last), 1);
  }
#else
  int32_t c[W], k[W];
  // Constant strides let the vectoriser gather the selected words.
  for (int i = 0; i < kGrid.run_count; i++) {
    const Grid::Run &run = kGrid.runs[i];
    const unsigned short *at = in + run.offset;
    for (int x = run.begin; x < run.end; x++) {
      const unsigned short p = at[3 * x];
      c[x] = (p & 0xFF) - 16;
      k[x] = (p >> 8) - 128;
    }
  }
  uint8_t *r = out.plane[0] + 1, *g = out.plane[1] + 1, *b = out.plane[2] + 1;
  for (int x = 0; x < W; x++) {
    r[x] = clamp_byte((298 * c[x] + kGrid.coef[0][x] * k[x] + 128) >> 8);
    g[x] = clamp_byte((298 * c[x] + kGrid.coef[1][x] * k[x]) >> 8);
    b[x] = clamp_byte((298 * c[x] + kGrid.coef[2][x] * k[x] + 128) >> 8);
  }
#endif
  for (int ch = 0; ch < 3; ch++) {
    out.plane[ch][0] = out.plane[ch][2];
    out.plane[ch][W + 1] = out.plane[ch][W - 1];
  }
}

constexpr int32_t kSide = 61, kCentre = 134;  // (61, 134, 61) / 256

// The blur across one row: 256ths of each colour.
struct AcrossRow {
  uint16_t plane[3][W];  // at most 256 x 255
};

VECTOR_CLONES void blur_across(const ColourRow &in, AcrossRow &out) {
#if defined(__ARM_NEON)
  // Sixteen columns a group, the last group ending at the row's end.
  const uint8x8_t side = vdup_n_u8(kSide), centre = vdup_n_u8(kCentre);
  auto group = [side, centre](const uint8_t *&a, const uint8_t *&b, const uint8_t *&c, uint16_t *&o) {
    const uint8x16_t va = load_next<uint8_t, uint8x16_t>(a), vb = load_next<uint8_t, uint8x16_t>(b),
                     vc = load_next<uint8_t, uint8x16_t>(c);
    const uint16x8_t lo = vmull_u8(vget_low_u8(va), side), hi = vmull_u8(vget_high_u8(va), side);
    store_next(o, vmlal_u8(vmlal_u8(lo, vget_low_u8(vc), side), vget_low_u8(vb), centre));
    store_next(o, vmlal_u8(vmlal_u8(hi, vget_high_u8(vc), side), vget_high_u8(vb), centre));
  };
  for (int ch = 0; ch < 3; ch++) {
    const uint8_t *a = in.plane[ch], *b = a + 1, *c = a + 2;
    uint16_t *o = out.plane[ch];
    along_row<16>(
        W, [&] { group(a, b, c, o); }, a, b, c, o);
  }
#else
  for (int ch = 0; ch < 3; ch++) {
    const uint8_t *p = in.plane[ch];
    for (int x = 0; x < W; x++)
      out.plane[ch][x] = static_cast<uint16_t>(kSide * (p[x] + p[x + 2]) + kCentre * p[x + 1]);
  }
#endif
}

// The blur down three rows, rounded, as the model's float colours.
struct ModelInput {
  float plane[3][W];
};

VECTOR_CLONES void blur_down(const AcrossRow &above, const AcrossRow &row, const AcrossRow &below,
                             ModelInput &out) {
#if defined(__ARM_NEON)
  // Eight columns a group in 32 bits, the last group ending at the row's end; the
  // rounding shift adds the 32768.
  const uint16x4_t side = vdup_n_u16(kSide), centre = vdup_n_u16(kCentre);
  auto half = [side, centre](uint16x4_t a, uint16x4_t b, uint16x4_t c, float *&o) {
    const uint32x4_t sum = vmlal_u16(vmlal_u16(vmull_u16(a, side), c, side), b, centre);
    store_next(o, vcvtq_f32_u32(vrshrq_n_u32(sum, 16)));
  };
  auto group = [half](const uint16_t *&a, const uint16_t *&b, const uint16_t *&c, float *&o) {
    const uint16x8_t va = load_next<uint16_t, uint16x8_t>(a), vb = load_next<uint16_t, uint16x8_t>(b),
                     vc = load_next<uint16_t, uint16x8_t>(c);
    half(vget_low_u16(va), vget_low_u16(vb), vget_low_u16(vc), o);
    half(vget_high_u16(va), vget_high_u16(vb), vget_high_u16(vc), o);
  };
  for (int ch = 0; ch < 3; ch++) {
    const uint16_t *a = above.plane[ch], *b = row.plane[ch], *c = below.plane[ch];
    float *o = out.plane[ch];
    along_row<8>(
        W, [&] { group(a, b, c, o); }, a, b, c, o);
  }
#else
  for (int ch = 0; ch < 3; ch++)
    for (int x = 0; x < W; x++)
      out.plane[ch][x] = static_cast<float>(
          (kSide * (above.plane[ch][x] + below.plane[ch][x]) + kCentre * row.plane[ch][x] + 32768) >> 16);
#endif
}

// The body's pixel loop, one pixel.
void mog_pixel_plain(int x, const ModelInput &in, int col, unsigned char *fg, const float *win,
                     const float *min, const float *vin, float *wout, float *mout, float *vout) {
  mog_model_c3_t model[MOG_COMPONENTS];
  for (int k = 0; k < MOG_COMPONENTS; k++) {
    const int i = x * MOG_COMPONENTS + k;
    for (int c = 0; c < MOG_CHANNELS; c++) model[k].mean[c] = min[i * MOG_CHANNELS + c];
    model[k].varsum = vin[i];
    model[k].weight = win[i];
  }
  const unsigned word = 0xFF000000u | static_cast<unsigned>(in.plane[0][col]) << 16 |
                        static_cast<unsigned>(in.plane[1][col]) << 8 |
                        static_cast<unsigned>(in.plane[2][col]);
  fg[x] = mog_update_pixel(model, word);
  for (int k = 0; k < MOG_COMPONENTS; k++) {
    const int i = x * MOG_COMPONENTS + k;
    for (int c = 0; c < MOG_CHANNELS; c++) mout[i * MOG_CHANNELS + c] = model[k].mean[c];
    vout[i] = model[k].varsum;
    wout[i] = model[k].weight;
  }
}

accel::vector_unit unit_of(fused_path path) {
  switch (path) {
    case fused_path::avx512:
      return accel::vector_unit::avx512f;
    case fused_path::avx2:
      return accel::vector_unit::avx2;
    default:
      return accel::vector_unit::neon;
  }
}

// The widest path the twins may use now.
fused_path best() {
#if defined(__x86_64__)
  for (fused_path p : {fused_path::avx512, fused_path::avx2})
    if (accel::may_use(unit_of(p))) return p;
#elif defined(__ARM_NEON)
  if (accel::may_use(accel::vector_unit::neon)) return fused_path::neon;
#endif
  return fused_path::plain;
}

// The widest lanes first, then narrower ones, then the body's operator for the rest.
void mog_row(int y, const ModelInput &in, unsigned char *fg, const float *win, const float *min,
             const float *vin, float *wout, float *mout, float *vout) {
  const fused_path path = best();
  int done = 0;
#if defined(__x86_64__)
  for (auto span : {mog_span_avx512, mog_span_avx2}) {
    if (path == fused_path::plain || (span == mog_span_avx512 && path != fused_path::avx512)) continue;
    const int x = y * W + done;
    done += span(in.plane[0] + done, in.plane[1] + done, in.plane[2] + done, W - done, fg + x, win + 4 * x,
                 min + 12 * x, vin + 4 * x, wout + 4 * x, mout + 12 * x, vout + 4 * x);
  }
#elif defined(__ARM_NEON)
  // A group of four the lanes refuse goes to the body's operator, and the lanes go on after it.
  while (path == fused_path::neon && done < W) {
    const int x = y * W + done;
    done += mog_span_neon(in.plane[0] + done, W - done, fg + x, win + 4 * x, min + 12 * x, vin + 4 * x,
                          wout + 4 * x, mout + 12 * x, vout + 4 * x);
    for (const int end = std::min(W, done + 4); done < end; done++)
      mog_pixel_plain(y * W + done, in, done, fg, win, min, vin, wout, mout, vout);
  }
#else
  (void)path;
#endif
  for (int col = done; col < W; col++)
    mog_pixel_plain(y * W + col, in, col, fg, win, min, vin, wout, mout, vout);
}

// Dilation's reach on each side.
constexpr int kReach = 10;

// Rows dilated across, and the maxima down over the 2, 4, 8 and 16 of them that end at
// each row, each in a ring (a power of two) as long as it is read: row r gives cleaned
// row r - 10 from rows r - 20 .. r - 5 and r - 7 .. r. Rows outside the picture are
// zeros, which never win; the rings start as zeros for the rows above it.
struct DownRings {
  uint8_t across[2][W], max2[4][W], max4[8][W], max8[16][W], max16[8][W];
  uint8_t spare[2][W];  // where the rows above the picture's eleventh give their row
  template <int N>
  static uint8_t *row(uint8_t (&ring)[N][W], int r) {
    static_assert((N & (N - 1)) == 0, "a power of two");
    return ring[r & (N - 1)];
  }
};

struct MaskRows {
  // Eroded row with kReach zero bytes on each side, and its doubling maxima.
  uint8_t padded[W + 2 * kReach];
  uint8_t max2[W + 2 * kReach], max4[W + 2 * kReach], max8[W + 2 * kReach], max16[W + 2 * kReach];
  DownRings down;
};

inline uint8_t min8(uint8_t a, uint8_t b) { return a < b ? a : b; }
inline uint8_t max8(uint8_t a, uint8_t b) { return a > b ? a : b; }

#if defined(__ARM_NEON)
// out[x] = op(in[x]...) for x < n (n >= 16), sixteen bytes a group, the last group
// ending at n; no output overlaps an input.
template <typename Op, typename... In>
inline void bytes_pass(int n, uint8_t *out, Op op, const In *...in) {
  along_row<16>(
      n, [&] { store_next(out, op(load_next<uint8_t, uint8x16_t>(in)...)); }, out, in...);
}
constexpr auto max_of = [](uint8x16_t a, uint8x16_t b) { return vmaxq_u8(a, b); };
constexpr auto min_of = [](uint8x16_t a, uint8x16_t b, uint8x16_t c) { return vminq_u8(vminq_u8(a, b), c); };
#endif

VECTOR_CLONES void erode_row(const unsigned char *src, int y, MaskRows &s) {
  // The outside counts as 255, so it never wins the minimum.
  uint8_t down[W + 2];
  down[0] = down[W + 1] = 255;
  const unsigned char *__restrict row = src + y * W;
  const unsigned char *__restrict above = y > 0 ? row - W : row;
  const unsigned char *__restrict below = y < H - 1 ? row + W : row;
  uint8_t *__restrict e = s.padded + kReach;
#if defined(__ARM_NEON)
  bytes_pass(W, down + 1, min_of, above, row, below);
  bytes_pass(W, e, min_of, down + 0, down + 1, down + 2);
#else
  for (int x = 0; x < W; x++) down[x + 1] = min8(min8(above[x], row[x]), below[x]);
  for (int x = 0; x < W; x++) e[x] = min8(min8(down[x], down[x + 1]), down[x + 2]);
#endif
}

// 21 bytes from each position: 16 from it and 8 from 13 on.
VECTOR_CLONES void dilate_across(MaskRows &s, uint8_t *__restrict out) {
  constexpr int N = W + 2 * kReach;
#if defined(__ARM_NEON)
  bytes_pass(N - 1, s.max2, max_of, s.padded + 0, s.padded + 1);
  bytes_pass(N - 3, s.max4, max_of, s.max2 + 0, s.max2 + 2);
  bytes_pass(N - 7, s.max8, max_of, s.max4 + 0, s.max4 + 4);
  bytes_pass(W, s.max16, max_of, s.max8 + 0, s.max8 + 8);
  bytes_pass(W, out, max_of, s.max16 + 0, s.max8 + 13);
#else
  for (int i = 0; i + 1 < N; i++) s.max2[i] = max8(s.padded[i], s.padded[i + 1]);
  for (int i = 0; i + 3 < N; i++) s.max4[i] = max8(s.max2[i], s.max2[i + 2]);
  for (int i = 0; i + 7 < N; i++) s.max8[i] = max8(s.max4[i], s.max4[i + 4]);
  for (int i = 0; i < W; i++) s.max16[i] = max8(s.max8[i], s.max8[i + 8]);
  for (int x = 0; x < W; x++) out[x] = max8(s.max16[x], s.max8[x + 13]);
#endif
}

// In one pass along the row: each maximum down that ends at row r from two of the
// size below, and the cleaned row with its video-memory row (255 shows as 254).
VECTOR_CLONES void dilate_down_row(const uint8_t *__restrict across_before, const uint8_t *__restrict across,
                                   const uint8_t *__restrict max2_before, uint8_t *__restrict max2,
                                   const uint8_t *__restrict max4_before, uint8_t *__restrict max4,
                                   const uint8_t *__restrict max8_before, uint8_t *__restrict max8_,
                                   uint8_t *__restrict max16, const uint8_t *__restrict max16_earlier,
                                   unsigned char *__restrict cleaned, unsigned char *__restrict vm) {
#if defined(__ARM_NEON)
  // Sixteen columns a group, the last group ending at the row's end.
  const uint8_t *a0 = across_before, *a1 = across, *b2 = max2_before, *b4 = max4_before, *b8 = max8_before,
                *e16 = max16_earlier;
  uint8_t *m2p = max2, *m4p = max4, *m8p = max8_, *m16p = max16, *cp = cleaned, *vp = vm;
  auto group = [&] {
    auto next = [](const uint8_t *&p) { return load_next<uint8_t, uint8x16_t>(p); };
    const uint8x16_t m2 = vmaxq_u8(next(a0), next(a1)), m4 = vmaxq_u8(next(b2), m2),
                     m8 = vmaxq_u8(next(b4), m4), v = vmaxq_u8(next(e16), m8);
    store_next(m2p, m2), store_next(m4p, m4), store_next(m8p, m8);
    store_next(m16p, vmaxq_u8(next(b8), m8));
    store_next(cp, v), store_next(vp, vminq_u8(v, vdupq_n_u8(254)));
  };
  along_row<16>(W, group, a0, a1, b2, b4, b8, e16, m2p, m4p, m8p, m16p, cp, vp);
#else
  for (int x = 0; x < W; x++) {
    const uint8_t m2 = max8(across_before[x], across[x]), m4 = max8(max2_before[x], m2),
                  m8 = max8(max4_before[x], m4), v = max8(max16_earlier[x], m8);
    max2[x] = m2, max4[x] = m4, max8_[x] = m8, max16[x] = max8(max8_before[x], m8);
    cleaned[x] = v;
    vm[x] = v == 255 ? 254 : v;
  }
#endif
}

void dilate_down_and_write(DownRings &d, int r, unsigned char *out2, unsigned char *y_out) {
  const int y = r - kReach;
  unsigned char *cleaned = y >= 0 ? out2 + y * W : d.spare[0],
                *vm = y >= 0 ? y_out + y * NUMPADCOLS_SOUT : d.spare[1];
  dilate_down_row(d.row(d.across, r - 1), d.row(d.across, r), d.row(d.max2, r - 2), d.row(d.max2, r),
                  d.row(d.max4, r - 4), d.row(d.max4, r), d.row(d.max8, r - 8), d.row(d.max8, r),
                  d.row(d.max16, r), d.row(d.max16, r - 5), cleaned, vm);
  if (y >= 0) memset(vm + W, 0, NUMPADCOLS_SOUT - W);
}

}  // namespace

bool fused_path_available(fused_path path) {
#if defined(__x86_64__)
  if (path == fused_path::neon) return false;
#else
  if (path == fused_path::avx2 || path == fused_path::avx512) return false;
#endif
  return path == fused_path::plain || accel::processor_has(unit_of(path));
}

void model_rows_fused(int first, int last, unsigned short *yc_in, unsigned char *output_FG, float *weights_in,
                      float *means_in, float *vars_in, float *weights_out, float *means_out,
                      float *vars_out) {
  ColourRow colours;
  AcrossRow across[3];
  ModelInput input;
  auto blur_row = [&](int y) {
    const int above = y > 0 ? y - 1 : 1, below = y < H - 1 ? y + 1 : H - 2;
    blur_down(across[above % 3], across[y % 3], across[below % 3], input);
    mog_row(y, input, output_FG, weights_in, means_in, vars_in, weights_out, means_out, vars_out);
  };
  // Rows first - 1 .. last are converted (row 1 stands for row -1 above row 0).
  const int begin = std::max(0, first - 1), end = std::min(H - 1, last);
  for (int r = begin; r < begin + 2; r++)
    for (int b = 0; b < NUMCOLS * 2; b += 64)
      __builtin_prefetch(reinterpret_cast<const char *>(yc_in + kGrid.rows[r] * NUMPADCOLS) + b);
  for (int r = begin; r <= end; r++) {
    // The selected rows lie three apart: fetch the one after next while this one is used.
    if (r + 2 <= end) {
      const char *next = reinterpret_cast<const char *>(yc_in + kGrid.rows[r + 2] * NUMPADCOLS);
      for (int b = 0; b < NUMCOLS * 2; b += 64) __builtin_prefetch(next + b);
    }
    convert_row(yc_in + kGrid.rows[r] * NUMPADCOLS, colours);
    blur_across(colours, across[r % 3]);
    if (r > first) blur_row(r - 1);
  }
  if (last == H) blur_row(H - 1);
}

void model_frame_fused(unsigned short *yc_in, unsigned char *output_FG, float *weights_in, float *means_in,
                       float *vars_in, float *weights_out, float *means_out, float *vars_out) {
  model_rows_fused(0, H, yc_in, output_FG, weights_in, means_in, vars_in, weights_out, means_out, vars_out);
}

void clean_mask_fused(unsigned char *src, unsigned char *out2, unsigned char *y_out) {
  MaskRows s;
  memset(&s, 0, sizeof s);
  for (int r = 0; r < H; r++) {
    erode_row(src, r, s);
    dilate_across(s, s.down.row(s.down.across, r));
    dilate_down_and_write(s.down, r, out2, y_out);
  }
  for (int r = H; r < H + kReach; r++) {
    memset(s.down.row(s.down.across, r), 0, W);
    dilate_down_and_write(s.down, r, out2, y_out);
  }
}
