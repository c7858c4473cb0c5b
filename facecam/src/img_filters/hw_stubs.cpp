// The stubs the tool flow generates for the chain's call sites. Only the frame store
// and the candidate list cross memory; the stage buffers stream inside the fabric.
#include "face_kernels.h"
#include "hw_stub.h"
#include "img_filters.h"

void _p0_ycbcr_pad2y_0(unsigned short *yc_in, unsigned char *y_out) {
  accel::call(0, {accel::send(yc_in, FRAME_STORE_BYTES)}, ycbcr_pad2y, yc_in, y_out);
}

void _p0_equalize_hist_0(unsigned char *src, unsigned char *dst) {
  accel::call(1, {}, equalize_hist, src, dst);
}

void _p0_subsample_0(unsigned char *src, unsigned char *dst) { accel::call(2, {}, subsample_fast, src, dst); }

void _p0_gaussb_0(unsigned char *src, unsigned char *dst) { accel::call(3, {}, gaussb, src, dst); }

void _p0_integralf_0(unsigned char *src, int *sum, float *sqsum) {
  accel::call(4, {}, integralf, src, sum, sqsum);
}

void _p0_find_candidates_hls_0(int *sum1, float *sqsum1, unsigned int *pt) {
  accel::call(5, {accel::receive(pt, CANDIDATE_BYTES)}, find_candidates_hls_fast, sum1, sqsum1, pt);
}
