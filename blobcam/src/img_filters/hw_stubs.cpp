// Ids follow the call order of img_process. Arrays streamed between two functions
// of the chain are not transferred. Each stub keeps its id and its transfers; on the
// host the eight calls of a frame run as one schedule (see chain_schedule.h), and a
// call made on its own runs the fast twin of its body where there is one.
#include "hw_stubs.h"

#include "chain_schedule.h"
#include "fused_chain.h"
#include "image_cores.h"

namespace {

using BlobCalls =
    accel::chain_calls<decltype(ycbcr_pad2rgb), decltype(subsample), decltype(gaussb), decltype(MogColor),
                       decltype(erosion), decltype(dilation), decltype(fork_stream), decltype(y2y_ext)>;

using accel::apart;

// The model half, then the cleaning half, as the bodies run. The stream buffers
// (rgb, grgb, frgb, outd, outf, outy) are read by no one after the chain, as on the
// board, so the schedule does not form them.
bool blob_fused(const BlobCalls &c) {
  auto [yc_in, rgb_out] = std::get<0>(c);
  auto [sub_in, sub_out] = std::get<1>(c);
  auto [blur_in, blur_out] = std::get<2>(c);
  auto [rgb_in, fg, win, min, vin, wout, mout, vout] = std::get<3>(c);
  auto [erode_in, erode_out] = std::get<4>(c);
  auto [dilate_in, dilate_out] = std::get<5>(c);
  auto [fork_in, out1, out2] = std::get<6>(c);
  auto [y_in, y_out] = std::get<7>(c);
  if (sub_in != rgb_out || blur_in != sub_out || rgb_in != blur_out) return false;
  if (dilate_in != erode_out || fork_in != dilate_out || y_in != out1) return false;
  // The model is updated in place or from a set of its own; the raw mask lies apart
  // from it and from the frame store. The cleaning reads its raw mask while it writes.
  const std::pair<const float *, const float *> sets[] = {{win, wout}, {min, mout}, {vin, vout}};
  const std::size_t set_bytes[] = {MOG_WEIGHT_BYTES, MOG_MEAN_BYTES, MOG_VAR_BYTES};
  for (int i = 0; i < 3; i++) {
    if (sets[i].first != sets[i].second && !apart(sets[i].first, set_bytes[i], sets[i].second, set_bytes[i]))
      return false;
    for (int j = 0; j < 3; j++)
      if (j != i && (!apart(sets[i].first, set_bytes[i], sets[j].first, set_bytes[j]) ||
                     !apart(sets[i].second, set_bytes[i], sets[j].second, set_bytes[j])))
        return false;
    if (!apart(fg, MASK_BYTES, sets[i].first, set_bytes[i]) ||
        !apart(fg, MASK_BYTES, sets[i].second, set_bytes[i]))
      return false;
  }
  if (!apart(fg, MASK_BYTES, yc_in, FRAME_STORE_BYTES)) return false;
  if (!apart(erode_in, MASK_BYTES, out2, MASK_BYTES) || !apart(erode_in, MASK_BYTES, y_out, MASK_OUT_BYTES) ||
      !apart(out2, MASK_BYTES, y_out, MASK_OUT_BYTES))
    return false;
  model_frame_fused(yc_in, fg, win, min, vin, wout, mout, vout);
  clean_mask_fused(erode_in, out2, y_out);
  return true;
}

accel::fused_chain<BlobCalls> chain(blob_fused);

}  // namespace

void _p0_ycbcr_pad2rgb_0(unsigned short *yc_in, unsigned int *rgb_out) {
  chain.call<0>(0, {accel::send(yc_in, FRAME_STORE_BYTES)}, ycbcr_pad2rgb_fast, yc_in, rgb_out);
}

void _p0_subsample_0(unsigned int *src, unsigned int *dst) { chain.call<1>(1, {}, subsample_fast, src, dst); }

void _p0_gaussb_0(unsigned int *src, unsigned int *dst) { chain.call<2>(2, {}, gaussb, src, dst); }

void _p0_MogColor_0(unsigned int *rgb_in, unsigned char *output_FG, float *weights_in, float *means_in,
                    float *vars_in, float *weights_out, float *means_out, float *vars_out) {
  chain.call<3>(3,
                {accel::send(weights_in, MOG_WEIGHT_BYTES), accel::send(means_in, MOG_MEAN_BYTES),
                 accel::send(vars_in, MOG_VAR_BYTES), accel::receive(output_FG, MASK_BYTES),
                 accel::receive(weights_out, MOG_WEIGHT_BYTES), accel::receive(means_out, MOG_MEAN_BYTES),
                 accel::receive(vars_out, MOG_VAR_BYTES)},
                MogColor_fast, rgb_in, output_FG, weights_in, means_in, vars_in, weights_out, means_out,
                vars_out);
}

void _p0_erosion_0(unsigned char *src, unsigned char *dst) {
  chain.call<4>(4, {accel::send(src, MASK_BYTES)}, erosion, src, dst);
}

void _p0_dilation_0(unsigned char *src, unsigned char *dst) { chain.call<5>(5, {}, dilation, src, dst); }

void _p0_fork_stream_0(unsigned char *in, unsigned char *out1, unsigned char *out2) {
  chain.call<6>(6, {accel::receive(out2, MASK_BYTES)}, fork_stream, in, out1, out2);
}

void _p0_y2y_ext_0(unsigned char *y_in, unsigned char *y_out) {
  chain.call<7>(7, {accel::receive(y_out, MASK_OUT_BYTES)}, y2y_ext, y_in, y_out);
}
