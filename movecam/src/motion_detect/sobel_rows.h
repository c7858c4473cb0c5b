// Whole-row formulation of the edge test, shared by the edge pass and the fused chain.
// Per input row two horizontal terms are formed once, d = l[c+1] - l[c-1] and
// s = l[c-1] + 2 l[c] + l[c+1]; then gx = d[r-1] + 2 d[r] + d[r+1] and
// gy = s[r-1] - s[r+1], all within 16 bits (|gx|, |gy| <= 1020).
#ifndef SOBEL_ROWS_H
#define SOBEL_ROWS_H

#include <stdlib.h>

#include "image_cores.h"

// The terms of one picture row (NUMCOLS pixels, luma in the low byte), for columns
// 1 .. NUMCOLS - 2. d and s must be 32-byte aligned.
void sobel_row_terms(const unsigned short *pix, short *d, short *s);

// The terms of two rows at once (of two pictures).
void sobel_row_terms_pair(const unsigned short *pix_a, short *d_a, short *s_a, const unsigned short *pix_b,
                          short *d_b, short *s_b);

// Whether the window whose rows have the terms d0, d1, d2 and s0, s2 is an edge.
inline bool sobel_edge(short d0, short d1, short d2, short s0, short s2) {
  const short gx = (short)(d0 + 2 * d1 + d2), gy = (short)(s0 - s2);
  return (short)(abs(gx) + abs(gy)) > SOBEL_EDGE_THRESHOLD;
}

#endif
