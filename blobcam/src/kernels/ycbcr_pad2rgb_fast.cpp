// Same bytes as ycbcr_pad2rgb. A row is taken as pairs of an even (Cb) and an odd
// (Cr) pixel; with SSE2 each sum is one 16-bit multiply-add of (Y - 16, C - 128)
// with the pixel's coefficients, and the clamps are the saturating packs.
#include "image_cores.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)

// Lanes hold (c, k) of an even pixel, then of an odd pixel, twice.
const __m128i kCoefR = _mm_setr_epi16(298, 0, 298, 409, 298, 0, 298, 409);
const __m128i kCoefG = _mm_setr_epi16(298, -100, 298, -208, 298, -100, 298, -208);
const __m128i kCoefB = _mm_setr_epi16(298, 516, 298, 0, 298, 516, 298, 0);

// Four pixels of (c, k) pairs to one channel, as 32-bit sums shifted arithmetically.
inline __m128i channel(__m128i ck, __m128i coef, __m128i round) {
  return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(ck, coef), round), 8);
}

// Eight frame-store words to eight RGB words.
inline void convert8(const unsigned short *in, unsigned int *out) {
  const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
  const __m128i c = _mm_sub_epi16(_mm_and_si128(p, _mm_set1_epi16(0xFF)), _mm_set1_epi16(16));
  const __m128i k = _mm_sub_epi16(_mm_srli_epi16(p, 8), _mm_set1_epi16(128));
  const __m128i lo = _mm_unpacklo_epi16(c, k);
  const __m128i hi = _mm_unpackhi_epi16(c, k);
  const __m128i round = _mm_set1_epi32(128);
  const __m128i zero = _mm_setzero_si128();
  // Sums lie in -277..534, so the signed pack is exact and the unsigned pack clamps.
  const __m128i r =
      _mm_packus_epi16(_mm_packs_epi32(channel(lo, kCoefR, round), channel(hi, kCoefR, round)), zero);
  const __m128i g =
      _mm_packus_epi16(_mm_packs_epi32(channel(lo, kCoefG, zero), channel(hi, kCoefG, zero)), zero);
  const __m128i b =
      _mm_packus_epi16(_mm_packs_epi32(channel(lo, kCoefB, round), channel(hi, kCoefB, round)), zero);
  const __m128i bg = _mm_unpacklo_epi8(b, g);
  const __m128i ra = _mm_unpacklo_epi8(r, _mm_set1_epi8(static_cast<char>(0xFF)));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi16(bg, ra));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4), _mm_unpackhi_epi16(bg, ra));
}

#else

inline int clamp_byte(int v) { return v > 255 ? 255 : (v < 0 ? 0 : v); }

inline unsigned int rgb_word(int r, int g, int b) {
  return 0xFF000000u | static_cast<unsigned>(clamp_byte(r)) << 16 |
         static_cast<unsigned>(clamp_byte(g)) << 8 | static_cast<unsigned>(clamp_byte(b));
}

void convert_pair(const unsigned short *in, unsigned int *out) {
  const int c0 = (in[0] & 0xFF) - 16, d = (in[0] >> 8) - 128;
  const int c1 = (in[1] & 0xFF) - 16, e = (in[1] >> 8) - 128;
  out[0] = rgb_word((298 * c0 + 128) >> 8, (298 * c0 - 100 * d) >> 8, (298 * c0 + 516 * d + 128) >> 8);
  out[1] = rgb_word((298 * c1 + 409 * e + 128) >> 8, (298 * c1 - 208 * e) >> 8, (298 * c1 + 128) >> 8);
}

#endif

}  // namespace

void ycbcr_pad2rgb_fast(unsigned short *yc_in, unsigned int *rgb_out) {
  for (int row = 0; row < NUMROWS; row++) {
    const unsigned short *in = yc_in + row * NUMPADCOLS;
    unsigned int *out = rgb_out + row * NUMCOLS;
#if defined(__SSE2__)
    static_assert(NUMCOLS % 8 == 0, "rows are whole groups of eight pixels");
    for (int col = 0; col < NUMCOLS; col += 8) convert8(in + col, out + col);
#else
    for (int col = 0; col < NUMCOLS; col += 2) convert_pair(in + col, out + col);
#endif
  }
}
