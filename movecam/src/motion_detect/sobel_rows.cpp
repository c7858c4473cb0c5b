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
// On the board's processor the terms go 16 columns at a time in two vectors, the even
// columns' lanes and the odd columns': an interleaving load of 16 pixels gives the
// lumas of every other pixel in one vector, so pixels c - 1, c and c + 1 on give every
// luma a column reads, and an interleaving store puts each term's two vectors back in
// column order. Even column c + 2j reads lumas before[j], even[j], odd[j]; odd column
// c + 2j + 1 reads even[j], odd[j], after[j].
inline void terms16(const uint8x8_t before, const uint8x8x4_t &here, const uint8x8_t after, short *d,
                    short *s) {
  const uint8x8_t even = here.val[0], odd = here.val[2], two = vdup_n_u8(2);
  vst2q_s16(d, (int16x8x2_t){{vreinterpretq_s16_u16(vsubl_u8(odd, before)),
                              vreinterpretq_s16_u16(vsubl_u8(after, even))}});
  vst2q_s16(s, (int16x8x2_t){{vreinterpretq_s16_u16(vmlal_u8(vaddl_u8(before, odd), even, two)),
                              vreinterpretq_s16_u16(vmlal_u8(vaddl_u8(even, after), odd, two))}});
}

inline uint8x8x4_t pixels16(const unsigned short *pix) {
  return vld4_u8(reinterpret_cast<const uint8_t *>(pix));
}

// Columns 16 .. NUMCOLS - 17, as terms16 but written out: GCC gives each load and store
// an address of its own and moves the results into the store's register pairs, twice
// the instructions.
void terms_middle(const unsigned short *pix, short *d, short *s) {
  const unsigned short *before = pix + 15, *here = pix + 16, *after = pix + 17;
  d += 16;
  s += 16;
  for (int n = (NUMCOLS - 32) / 16; n > 0; n--)
    asm volatile(
        "vld4.8   {d0-d3}, [%[before]]!\n\t"   // d0: lumas of pixels c - 1 + 2j
        "vld4.8   {d4-d7}, [%[here]]!\n\t"     // d4, d6: of pixels c + 2j, c + 1 + 2j
        "vld4.8   {d16-d19}, [%[after]]!\n\t"  // d18: of pixels c + 2 + 2j
        "vsubl.u8 q10, d6, d0\n\t"
        "vsubl.u8 q11, d18, d4\n\t"
        "vaddl.u8 q12, d0, d6\n\t"
        "vaddl.u8 q13, d4, d18\n\t"
        "vmlal.u8 q12, d4, %P[two]\n\t"
        "vmlal.u8 q13, d6, %P[two]\n\t"
        "vst2.16  {d20-d23}, [%[d] :128]!\n\t"
        "vst2.16  {d24-d27}, [%[s] :128]!"
        : [before] "+r"(before), [here] "+r"(here), [after] "+r"(after), [d] "+r"(d), [s] "+r"(s)
        : [two] "w"(vdup_n_u8(2))
        : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d16", "d17", "d18", "d19", "d20", "d21", "d22",
          "d23", "d24", "d25", "d26", "d27", "memory");
}

// The whole row. The first and last 16 columns take the lumas beyond them from their own
// vectors, as the row's ends may not be read; columns 0 and NUMCOLS - 1 are set to 0.
void terms_row(const unsigned short *pix, short *d, short *s) {
  static_assert(NUMCOLS % 16 == 0, "whole blocks of 16 columns");
  const uint8x8_t zero = vdup_n_u8(0);
  const uint8x8x4_t first = pixels16(pix);
  terms16(vext_u8(zero, first.val[2], 7), first, pixels16(pix + 1).val[2], d, s);
  terms_middle(pix, d, s);
  constexpr int c = NUMCOLS - 16;
  const uint8x8x4_t last = pixels16(pix + c);
  terms16(pixels16(pix + c - 1).val[0], last, vext_u8(last.val[0], zero, 1), d + c, s + c);
  d[0] = s[0] = d[NUMCOLS - 1] = s[NUMCOLS - 1] = 0;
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
  short *da = static_cast<short *>(__builtin_assume_aligned(d_a, 32));
  short *sa = static_cast<short *>(__builtin_assume_aligned(s_a, 32));
  short *db = static_cast<short *>(__builtin_assume_aligned(d_b, 32));
  short *sb = static_cast<short *>(__builtin_assume_aligned(s_b, 32));
#if defined(__ARM_NEON)
  terms_row(pix_a, da, sa);
  terms_row(pix_b, db, sb);
#else
  constexpr int kEdge = 32 / sizeof(short);
  for (int c = 1; c < kEdge; c++) {
    terms_at(pix_a, da, sa, c);
    terms_at(pix_b, db, sb, c);
  }
  for (int c = kEdge; c < NUMCOLS - kEdge; c++) {
    terms_at(pix_a, da, sa, c);
    terms_at(pix_b, db, sb, c);
  }
  for (int c = NUMCOLS - kEdge; c < NUMCOLS - 1; c++) {
    terms_at(pix_a, da, sa, c);
    terms_at(pix_b, db, sb, c);
  }
#endif
}
