// The per-frame detection chain and the overlay of its results.
#ifndef FACECAM_IMG_FILTERS_H
#define FACECAM_IMG_FILTERS_H

#include <opencv2/core/types.hpp>

#include "chain_sites.h"
#include "frame_size.h"

// Links between the chain's stages. On the board they name streams inside the fabric
// and are never touched in memory; here they hold the intermediate images.
extern unsigned char left[NUMROWS * NUMCOLS];
extern unsigned char eqLeft[NUMROWS * NUMCOLS];
extern unsigned char sLeft[SMALL_ROWS * SMALL_COLS];
extern unsigned char sLeftgb[SMALL_ROWS * SMALL_COLS];
extern int sumf[SUM_ROWS * SUM_COLS];
extern float sqsumf[SUM_ROWS * SUM_COLS];

// Generated stubs: each starts its accelerator and returns; ids 0 to 5 in chain order.
void _p0_ycbcr_pad2y_0(unsigned short *yc_in, unsigned char *y_out);
void _p0_equalize_hist_0(unsigned char *src, unsigned char *dst);
void _p0_subsample_0(unsigned char *src, unsigned char *dst);
void _p0_gaussb_0(unsigned char *src, unsigned char *dst);
void _p0_integralf_0(unsigned char *src, int *sum, float *sqsum);
void _p0_find_candidates_hls_0(int *sum1, float *sqsum1, unsigned int *pt);

// The call sites in call order.
using face_sites = accel::chain_sites<_p0_ycbcr_pad2y_0, _p0_equalize_hist_0, _p0_subsample_0, _p0_gaussb_0,
                                      _p0_integralf_0, _p0_find_candidates_hls_0>;

// What preprocessing_detect calls each site with, from the buffers that come from
// outside the chain: the frame store and the candidate list. Everything else is a
// stage buffer.
face_sites::calls face_links(unsigned short *in, unsigned int *points);

// Whether the fused schedule may run the sites as called in `c`: linked as face_links
// links them, on a frame store and list that lie apart as the schedule needs.
bool face_fusable(const face_sites::calls &c);

// Starts the six hardware functions on frame store `in`; the candidates go to the
// 128-word list `points`. The caller joins ids 0 to 5 before it reads the list or
// hands the frame store on.
void preprocessing_detect(unsigned short *in, unsigned int *points);

// What the chain leaves behind on frame store `in`, computed in one host schedule: the
// small image, the smoothed small image, both integral images and the candidate list,
// the same bytes as the six bodies run one after another.
void preprocessing_fused(unsigned short *in, unsigned char *small, unsigned char *smooth, int *sum,
                         float *sqsum, unsigned int *points);

// The first three stages as the chain's later kernels see them, without forming the luma
// or the equalised luma: one pass over the frame store for the histogram of its luma and
// the luma subsample keeps (`kept`, 89 x 71), equalize_hist's table from the histogram,
// and the table applied to the kept pixels in place.
void luma_histogram(const unsigned short *yc_in, unsigned int hist[256], unsigned char *kept);
// The same for frame rows first .. last - 1 alone: their histogram, and the kept luma of
// those of them that subsample keeps (at their own places in `kept`).
void luma_histogram_rows(const unsigned short *yc_in, int first, int last, unsigned int hist[256],
                         unsigned char *kept);
void equalize_table(const unsigned int hist[256], unsigned char lut[256]);
void apply_table(const unsigned char lut[256], unsigned char *small);

// How many windows of candidate list `pts` are drawn: its count, at most the 127 corners
// the list holds.
unsigned drawn_candidates(const unsigned int *pts);
// The rectangle drawn for the window whose packed corner is `corner` (x in the high,
// y in the low half, in the 89 x 71 image): the 20 x 20 window at frame scale.
cv::Rect candidate_window(unsigned corner);

// Draws the 287 x 288 outline of every window of candidate list `pts` onto frame
// store `in`, in place: luma and chroma 255.
void postprocessing(unsigned short *in, unsigned int *pts);

#endif
