// The whole motion chain as one pass down the frame stores, giving the bytes of its
// bodies run one by one (pad, both Sobel passes, diff_image, the 5x5 majority,
// combo_image, ext) without forming their pictures: motion rows live in a ring of
// eight rows, everything else in registers.
//
// Motion of row r needs frame-store rows r-1 .. r+1 of both frames; output row r needs
// motion rows r-2 .. r+2, so it leaves two rows behind the motion.
//
// Edges are 0/255, so diff_image marks exactly the pixels with an edge now and none
// before, as 0/255; here as 0/1. For such a mask with k of the 25 window cells set, the
// approximate median is (255 k) >> 5 when the centre and at least two of the 16 ring
// cells are set, else 0. It is monotonic in k, so a threshold t > 0 is reached exactly
// when the centre is set, k - k3 >= 2 (k3 = set cells of the inner 3x3) and k reaches
// the least k whose median reaches t. Threshold 0 keeps the mask and counts every
// interior position.
#include <string.h>

#include "frame_size.h"
#include "hw_motion_detect.h"
#include "image_cores.h"
#include "vector_clones.h"

namespace {

// Rows of the majority's result that may be non-zero (two-pixel frame excluded).
constexpr int kFirstMedianRow = 2, kLastMedianRow = NUMROWS - 3;
constexpr int kInteriorPerRow = NUMCOLS - 4;
constexpr int kRing = 8;  // a power of two above the five motion rows a median row reads

struct Red {
  unsigned short pix[NUMCOLS];
  Red() {
    for (int c = 0; c < NUMCOLS; c++)
      pix[c] = (c & 1) ? (MOTION_V << 8) | MOTION_Y : (MOTION_U << 8) | MOTION_Y;
  }
};
const Red red;

// 1 where the luma window centred on column c of rows a, b, d has |gx| + |gy| above the
// edge threshold. gx and gy stay within +-1020, so 16-bit lanes are exact.
inline bool edge_at(const unsigned short *a, const unsigned short *b, const unsigned short *d, int c) {
  const short a0 = a[c - 1] & 0xFF, a1 = a[c] & 0xFF, a2 = a[c + 1] & 0xFF;
  const short b0 = b[c - 1] & 0xFF, b2 = b[c + 1] & 0xFF;
  const short d0 = d[c - 1] & 0xFF, d1 = d[c] & 0xFF, d2 = d[c + 1] & 0xFF;
  const short gx = (short)((a2 - a0) + 2 * (b2 - b0) + (d2 - d0));
  const short gy = (short)((a0 + 2 * a1 + a2) - (d0 + 2 * d1 + d2));
  const short ax = gx < 0 ? (short)-gx : gx, ay = gy < 0 ? (short)-gy : gy;
  return (short)(ax + ay) > SOBEL_EDGE_THRESHOLD;
}

// Motion row between frame-store rows p0..p2 (previous frame) and c0..c2 (current):
// 1 where the current frame has an edge at the middle row and the previous one has none.
VECTOR_CLONES void motion_row(const unsigned short *__restrict p0, const unsigned short *__restrict p1,
                              const unsigned short *__restrict p2, const unsigned short *__restrict c0,
                              const unsigned short *__restrict c1, const unsigned short *__restrict c2,
                              unsigned char *__restrict m) {
  m[0] = m[NUMCOLS - 1] = 0;
  for (int c = 1; c < NUMCOLS - 1; c++) m[c] = edge_at(c0, c1, c2, c) & !edge_at(p0, p1, p2, c);
}

// Output row from motion rows m0..m4 (m2 its own) and the current frame-store row:
// red where the majority marks motion (when `paint`), the picture elsewhere, zero past
// the picture. Returns the positions that reached the threshold's least count `kmin`.
VECTOR_CLONES unsigned output_row(const unsigned char *__restrict m0, const unsigned char *__restrict m1,
                                  const unsigned char *__restrict m2, const unsigned char *__restrict m3,
                                  const unsigned char *__restrict m4, unsigned char kmin,
                                  unsigned char ring_min, bool paint, const unsigned short *__restrict in,
                                  unsigned short *__restrict out) {
  unsigned char v5[NUMCOLS], v3[NUMCOLS];
  for (int c = 0; c < NUMCOLS; c++) {
    v3[c] = (unsigned char)(m1[c] + m2[c] + m3[c]);
    v5[c] = (unsigned char)(v3[c] + m0[c] + m4[c]);
  }
  const unsigned short keep = paint ? 0xFFFF : 0;
  unsigned hits = 0;
  out[0] = in[0];
  out[1] = in[1];
  for (int c = 2; c < NUMCOLS - 2; c++) {
    const unsigned char k = (unsigned char)(v5[c - 2] + v5[c - 1] + v5[c] + v5[c + 1] + v5[c + 2]);
    const unsigned char k3 = (unsigned char)(v3[c - 1] + v3[c] + v3[c + 1]);
    const unsigned char hit = m2[c] & (k >= kmin) & ((unsigned char)(k - k3) >= ring_min);
    hits += hit;
    const unsigned short marked = (unsigned short)(-(short)hit) & keep;
    out[c] = (unsigned short)((red.pix[c] & marked) | (in[c] & ~marked));
  }
  out[NUMCOLS - 2] = in[NUMCOLS - 2];
  out[NUMCOLS - 1] = in[NUMCOLS - 1];
  memset(out + NUMCOLS, 0, (NUMPADCOLS - NUMCOLS) * sizeof(unsigned short));
  return hits;
}

// A row where the majority gives 0: the picture, then zeros.
void plain_row(const unsigned short *in, unsigned short *out) {
  memcpy(out, in, NUMCOLS * sizeof(unsigned short));
  memset(out + NUMCOLS, 0, (NUMPADCOLS - NUMCOLS) * sizeof(unsigned short));
}

}  // namespace

void motion_fused(unsigned short *rgb_data_prev, unsigned short *rgb_data_in, unsigned short *rgb_data_out,
                  unsigned char threshold, unsigned char pass_through_option, unsigned int *mpix) {
  // The least set-cell count whose median reaches the threshold (26: none does).
  unsigned char kmin = 0;
  while (kmin <= 25 && ((255u * kmin) >> 5) < threshold) kmin++;
  const unsigned char ring_min = threshold == 0 ? 0 : 2;
  const bool paint = pass_through_option != 1;

  unsigned char motion[kRing][NUMCOLS];
  unsigned int count = 0;
  auto store_row = [](unsigned short *store, int r) { return store + r * NUMPADCOLS; };
  for (int t = 0; t < NUMROWS + 2; t++) {
    if (t < NUMROWS) {
      if (t == 0 || t == NUMROWS - 1)
        memset(motion[t % kRing], 0, NUMCOLS);  // the Sobel frame: no edges, no motion
      else
        motion_row(store_row(rgb_data_prev, t - 1), store_row(rgb_data_prev, t),
                   store_row(rgb_data_prev, t + 1), store_row(rgb_data_in, t - 1), store_row(rgb_data_in, t),
                   store_row(rgb_data_in, t + 1), motion[t % kRing]);
    }
    const int r = t - 2;
    if (r < 0) continue;
    if (r < kFirstMedianRow || r > kLastMedianRow) {
      plain_row(store_row(rgb_data_in, r), store_row(rgb_data_out, r));
      continue;
    }
    const unsigned hits = output_row(motion[(r - 2) % kRing], motion[(r - 1) % kRing], motion[r % kRing],
                                     motion[(r + 1) % kRing], motion[(r + 2) % kRing], kmin, ring_min, paint,
                                     store_row(rgb_data_in, r), store_row(rgb_data_out, r));
    count += threshold == 0 ? kInteriorPerRow : hits;
  }
  *mpix = count;
}
