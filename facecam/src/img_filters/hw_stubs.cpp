// The stubs the tool flow generates for the chain's call sites. Only the frame store
// and the candidate list cross memory; the stage buffers stream inside the fabric.
// Called in order, the six sites run as one host schedule; called any other way, each
// runs its own body (or its proven twin), as the plain stubs did.
#include "face_kernels.h"
#include "fused_chain.h"
#include "hw_stub.h"
#include "img_filters.h"

namespace {

using FaceCalls = accel::chain_calls<decltype(ycbcr_pad2y), decltype(equalize_hist), decltype(subsample),
                                     decltype(gaussb), decltype(integralf), decltype(find_candidates_hls)>;

// The stage buffers `y_out` and `dst` of the first two sites, the luma and the equalised
// luma, are streams that nothing reads after the chain: the schedule does not form them.
// It writes the small images, both integral images and the list with the bodies' bytes.
bool face_fused(const FaceCalls &c) {
  const auto [yc_in, y_out] = std::get<0>(c);
  const auto [eq_src, eq_dst] = std::get<1>(c);
  const auto [sub_src, sub_dst] = std::get<2>(c);
  const auto [gauss_src, gauss_dst] = std::get<3>(c);
  const auto [int_src, sum, sqsum] = std::get<4>(c);
  const auto [sum1, sqsum1, pt] = std::get<5>(c);
  const bool linked = eq_src == y_out && sub_src == eq_dst && gauss_src == sub_dst && int_src == gauss_dst &&
                      sum1 == sum && sqsum1 == sqsum;
  if (!linked) return false;
  preprocessing_fused(yc_in, sub_dst, gauss_dst, sum, sqsum, pt);
  return true;
}

accel::fused_chain<FaceCalls> face(face_fused);

}  // namespace

void _p0_ycbcr_pad2y_0(unsigned short *yc_in, unsigned char *y_out) {
  face.call<0>(0, {accel::send(yc_in, FRAME_STORE_BYTES)}, ycbcr_pad2y, yc_in, y_out);
}

void _p0_equalize_hist_0(unsigned char *src, unsigned char *dst) {
  face.call<1>(1, {}, equalize_hist, src, dst);
}

void _p0_subsample_0(unsigned char *src, unsigned char *dst) {
  face.call<2>(2, {}, subsample_fast, src, dst);
}

void _p0_gaussb_0(unsigned char *src, unsigned char *dst) { face.call<3>(3, {}, gaussb, src, dst); }

void _p0_integralf_0(unsigned char *src, int *sum, float *sqsum) {
  face.call<4>(4, {}, integralf, src, sum, sqsum);
}

void _p0_find_candidates_hls_0(int *sum1, float *sqsum1, unsigned int *pt) {
  face.call<5>(5, {accel::receive(pt, CANDIDATE_BYTES)}, find_candidates_hls_fast, sum1, sqsum1, pt);
}
