#include "sobel_rows.h"

#include "frame_size.h"
#include "vector_clones.h"

namespace {

inline void terms_at(const unsigned short *pix, short *d, short *s, int c) {
  const short l0 = pix[c - 1] & 0xFF, l1 = pix[c] & 0xFF, l2 = pix[c + 1] & 0xFF;
  d[c] = (short)(l2 - l0);
  s[c] = (short)(l0 + 2 * l1 + l2);
}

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
  for (int c = kEdge; c < NUMCOLS - kEdge; c++) {
    terms_at(pix_a, da, sa, c);
    terms_at(pix_b, db, sb, c);
  }
  for (int c = NUMCOLS - kEdge; c < NUMCOLS - 1; c++) {
    terms_at(pix_a, da, sa, c);
    terms_at(pix_b, db, sb, c);
  }
}
