// The per-frame detection chain and the overlay of its results.
#ifndef FACECAM_IMG_FILTERS_H
#define FACECAM_IMG_FILTERS_H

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

#endif
