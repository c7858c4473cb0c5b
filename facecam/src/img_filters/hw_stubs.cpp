// The stubs the tool flow generates for the chain's call sites. Only the frame store
// and the candidate list cross memory; the stage buffers stream inside the fabric.
// Called in order, the six sites run as one host schedule; called any other way, each
// runs its own body (or its proven twin).
#include "face_kernels.h"
#include "fused_chain.h"
#include "hw_stub.h"
#include "img_filters.h"
#include "preprocessing_fused.h"

// The stage buffers `left` and `eqLeft`, the luma and the equalised luma, are streams
// that nothing reads after the chain: the schedule does not form them. It writes the
// small images, both integral images and the list with the bodies' bytes, so the frame
// store and the list must lie apart from each other and from every stage buffer.
bool face_fusable(const face_sites::calls &c) {
  unsigned short *const yc_in = std::get<0>(std::get<0>(c));
  unsigned int *const points = std::get<2>(std::get<5>(c));
  if (c != face_links(yc_in, points)) return false;
  return accel::outside_apart({{points, CANDIDATE_BYTES}}, {{yc_in, FRAME_STORE_BYTES}},
                              {{left, sizeof left},
                               {eqLeft, sizeof eqLeft},
                               {sLeft, sizeof sLeft},
                               {sLeftgb, sizeof sLeftgb},
                               {sumf, sizeof sumf},
                               {sqsumf, sizeof sqsumf}});
}

namespace {

bool face_schedule(const face_sites::calls &c) {
  if (!face_fusable(c)) return false;
  preprocessing_fused(std::get<0>(std::get<0>(c)), sLeft, sLeftgb, sumf, sqsumf, std::get<2>(std::get<5>(c)));
  return true;
}

accel::fused_sites<face_sites> face(face_schedule);

}  // namespace

void _p0_ycbcr_pad2y_0(unsigned short *yc_in, unsigned char *y_out) {
  face.call<_p0_ycbcr_pad2y_0>(0, {accel::send(yc_in, FRAME_STORE_BYTES)}, ycbcr_pad2y, yc_in, y_out);
}

void _p0_equalize_hist_0(unsigned char *src, unsigned char *dst) {
  face.call<_p0_equalize_hist_0>(1, {}, equalize_hist, src, dst);
}

void _p0_subsample_0(unsigned char *src, unsigned char *dst) {
  face.call<_p0_subsample_0>(2, {}, subsample_fast, src, dst);
}

void _p0_gaussb_0(unsigned char *src, unsigned char *dst) {
  face.call<_p0_gaussb_0>(3, {}, gaussb, src, dst);
}

void _p0_integralf_0(unsigned char *src, int *sum, float *sqsum) {
  face.call<_p0_integralf_0>(4, {}, integralf, src, sum, sqsum);
}

void _p0_find_candidates_hls_0(int *sum1, float *sqsum1, unsigned int *pt) {
  face.call<_p0_find_candidates_hls_0>(5, {accel::receive(pt, CANDIDATE_BYTES)}, find_candidates_hls_fast,
                                       sum1, sqsum1, pt);
}
