#include "sobel_rows.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "frame_size.h"
#include "vector_clones.h"

namespace {

inline void terms_at(const unsigned short *pix, short *d, short *s, int c) {
  const short l0 = pix[c - 1] & 0xFF, l1 = pix[c] & 0xFF, l2 = pix[c + 1] & 0xFF;
  d[c] = (short)(l2 - l0);
  s[c] = (short)(l0 + 2 * l1 + l2);
}

#if defined(__ARM_NEON)
// Columns c .. c + 15 (c a multiple of 16), from pixels c - 1 .. c + 16: the luma bytes
// deinterleaved as they load. GCC's own vectorisation of terms_at costs twice the
// instructions there.
inline void terms16(const unsigned short *pix, short *d, short *s, int c) {
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(pix + c);
  const uint8x16_t l0 = vld2q_u8(bytes - 2).val[0], l1 = vld2q_u8(bytes).val[0],
                   l2 = vld2q_u8(bytes + 2).val[0];
  for (int h = 0; h < 2; h++) {
    const uint8x8_t a = h ? vget_high_u8(l0) : vget_low_u8(l0), m = h ? vget_high_u8(l1) : vget_low_u8(l1),
                    b = h ? vget_high_u8(l2) : vget_low_u8(l2);
    vst1q_s16(d + c + 8 * h, vreinterpretq_s16_u16(vsubl_u8(b, a)));
    vst1q_s16(s + c + 8 * h, vreinterpretq_s16_u16(vaddq_u16(vaddl_u8(a, b), vshll_n_u8(m, 1))));
  }
}
#endif

}  // namespace

// Stores that straddle cache lines cost several times a whole store, so the vector
// loop covers the aligned middle and the first and last columns go one by one.
VECTOR_CLONES void sobel_row_terms(const unsigned short *__restrict pix, short *__restrict d_out,
                                   short *__restrict s_out) {
  constexpr int kEdge = 32 / sizeof(short);
  short *d = static_cast<short *>(__builtin_assume_aligned(d_out, 32));
  short *s = static_cast<short *>(__builtin_assume_aligned(s_out, 32));
  for (int c = 1; c < kEdge; c++) terms_at(pix, d, s, c);
  for (int c = kEdge; c < NUMCOLS - kEdge; c++) terms_at(pix, d, s, c);
  for (int c = NUMCOLS - kEdge; c < NUMCOLS - 1; c++) terms_at(pix, d, s, c);
}

// Both frames' rows in one loop, so that their loads go out to memory side by side.
VECTOR_CLONES void sobel_row_terms_pair(const unsigned short *__restrict pix_a, short *__restrict d_a,
                                        short *__restrict s_a, const unsigned short *__restrict pix_b,
                                        short *__restrict d_b, short *__restrict s_b) {
  constexpr int kEdge = 32 / sizeof(short);
  short *da = static_cast<short *>(__builtin_assume_aligned(d_a, 32));
  short *sa = static_cast<short *>(__builtin_assume_aligned(s_a, 32));
  short *db = static_cast<short *>(__builtin_assume_aligned(d_b, 32));
  short *sb = static_cast<short *>(__builtin_assume_aligned(s_b, 32));
  for (int c = 1; c < kEdge; c++) {
    terms_at(pix_a, da, sa, c);
    terms_at(pix_b, db, sb, c);
  }
#if defined(__ARM_NEON)
  static_assert(kEdge == 16 && NUMCOLS % 16 == 0, "whole blocks of 16 columns in the middle");
  for (int c = kEdge; c < NUMCOLS - kEdge; c += 16) {
    terms16(pix_a, da, sa, c);
    terms16(pix_b, db, sb, c);
  }
#else
  for (int c = kEdge; c < NUMCOLS - kEdge; c++) {
    terms_at(pix_a, da, sa, c);
    terms_at(pix_b, db, sb, c);
  }
#endif
  for (int c = NUMCOLS - kEdge; c < NUMCOLS - 1; c++) {
    terms_at(pix_a, da, sa, c);
    terms_at(pix_b, db, sb, c);
  }
}
