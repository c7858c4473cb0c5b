// Hardware functions of the detection chain. Each body is the definition of what its
// accelerator computes; sizes are those of frame_size.h.
#ifndef FACECAM_FACE_KERNELS_H
#define FACECAM_FACE_KERNELS_H

#include "frame_size.h"

// One packed rectangle of a classifier node, least significant byte first: offsets
// from the window's top-left corner into its 21 x 21 integral values.
typedef struct {
  unsigned char tlx;  // left column
  unsigned char tly;  // top row
  unsigned char brx;  // left column plus width
  unsigned char bry;  // top row plus height
} win_rect_t;

static_assert(sizeof(win_rect_t) == 4, "a rectangle is one 32-bit table word");

inline win_rect_t unpack_win_rect(unsigned word) {
  return {(unsigned char)(word & 0xFF), (unsigned char)((word >> 8) & 0xFF),
          (unsigned char)((word >> 16) & 0xFF), (unsigned char)(word >> 24)};
}

inline unsigned pack_win_rect(win_rect_t r) {
  return (unsigned)r.tlx | (unsigned)r.tly << 8 | (unsigned)r.brx << 16 | (unsigned)r.bry << 24;
}

// Frame store in, its luma bytes out (1280 x 1024).
void ycbcr_pad2y(unsigned short *yc_in, unsigned char *y_out);

// Histogram equalisation of the whole 1280 x 1024 luma.
void equalize_hist(unsigned char *src, unsigned char *dst);

// Nearest-pixel decimation of the equalised luma to the 89 x 71 small image.
void subsample(unsigned char *src, unsigned char *dst);
// Same bytes as subsample, reading only the pixels it takes.
void subsample_fast(unsigned char *src, unsigned char *dst);
// The frame rows and columns subsample takes, by its own fixed-point recurrence.
void subsample_grid(unsigned rows[SMALL_ROWS], unsigned cols[SMALL_COLS]);

// 3 x 3 Gaussian smoothing of the small image.
void gaussb(unsigned char *src, unsigned char *dst);

// Integral image (exact) and squared integral image (single precision) of the
// smoothed small image, 90 x 72 each.
void integralf(unsigned char *src, int *sum, float *sqsum);

// Scans every 20 x 20 window of the small image with the compiled-in cascade and
// writes the 128-word candidate list.
void find_candidates_hls(int *sum1, float *sqsum1, unsigned int *pt);
// Same list as find_candidates_hls, reading the integral images in place: eight windows
// at a time where the processor has AVX2, else four (in NEON on the board's processor).
void find_candidates_hls_fast(int *sum1, float *sqsum1, unsigned int *pt);
// Its variants, for tests and benchmarks; the eight-lane one only where
// find_candidates_have_avx2(). Each is the body where its instruction set is missing.
void find_candidates_hls_sse2(int *sum1, float *sqsum1, unsigned int *pt);
void find_candidates_hls_avx2(int *sum1, float *sqsum1, unsigned int *pt);
void find_candidates_hls_neon(int *sum1, float *sqsum1, unsigned int *pt);
bool find_candidates_have_avx2();
// The same for a part of the windows, so that parts can run on different cores: the rows
// part, part + parts, part + 2 * parts, ... alone, in scan order, at most MAX_CANDIDATES.
// merge_candidates makes the lists of parts 0 and 1 of two the whole list.
void find_candidates_hls_fast_part(int *sum1, float *sqsum1, int part, int parts, unsigned int *pt);
void find_candidates_hls_sse2_part(int *sum1, float *sqsum1, int part, int parts, unsigned int *pt);
void find_candidates_hls_avx2_part(int *sum1, float *sqsum1, int part, int parts, unsigned int *pt);
void find_candidates_hls_neon_part(int *sum1, float *sqsum1, int part, int parts, unsigned int *pt);
void merge_candidates(const unsigned int *a, const unsigned int *b, unsigned int *pt);

// Packs a window corner the way the candidate list holds it.
inline unsigned int pack_candidate(unsigned x, unsigned y) { return (x << 16) | (y & 0xFFFF); }

// The body's list of one part's rows: what a part's variant gives where its instruction
// set is missing.
inline void find_candidates_hls_part(int *sum1, float *sqsum1, int part, int parts, unsigned int *pt) {
  unsigned int all[CANDIDATE_WORDS];
  find_candidates_hls(sum1, sqsum1, all);
  unsigned count = 0;
  for (int k = 0; k < CANDIDATE_WORDS; k++) pt[k] = 0;
  for (unsigned i = 1; i <= all[0]; i++)
    if ((int)(all[i] & 0xFFFF) % parts == part) pt[++count] = all[i];
  pt[0] = count;
}

#endif
