// Ids follow the call order of img_process. Arrays streamed between two functions
// of the chain are not transferred. Each stub keeps its id and its transfers; on the
// host the eight calls of a frame run as one schedule (see chain_schedule.h), and a
// call made on its own runs the fast twin of its body where there is one.
#include "hw_stubs.h"

#include "chain_schedule.h"
#include "fused_chain.h"
#include "img_filters.h"
#include "image_cores.h"

namespace {

// A model set read where the out set is the same buffers is read in place.
accel::span read_set(const float *in, const float *out, std::size_t bytes) {
  return in == out ? accel::span{nullptr, 0} : accel::span{in, bytes};
}

}  // namespace

// Stream buffers (rgb, grgb, frgb, outd, outf, outy) are read by no one after the chain,
// as on the board, so the schedule does not form them: every outside buffer must lie
// apart from them, and each one written apart from every other.
bool blob_fusable(const blob_sites::calls &c) {
  unsigned short *const yc_in = std::get<0>(std::get<0>(c));
  const auto [rgb_in, fg, win, min, vin, wout, mout, vout] = std::get<3>(c);
  unsigned char *const raw = std::get<0>(std::get<4>(c));
  unsigned char *const cleaned = std::get<2>(std::get<6>(c));
  unsigned char *const vmem = std::get<1>(std::get<7>(c));
  if (c != blob_links(yc_in, win, min, vin, wout, mout, vout, fg, raw, cleaned, vmem)) return false;
  return accel::outside_apart({{fg, MASK_BYTES},
                               {wout, MOG_WEIGHT_BYTES},
                               {mout, MOG_MEAN_BYTES},
                               {vout, MOG_VAR_BYTES},
                               {cleaned, MASK_BYTES},
                               {vmem, MASK_OUT_BYTES}},
                              {{yc_in, FRAME_STORE_BYTES},
                               {raw, MASK_BYTES},
                               read_set(win, wout, MOG_WEIGHT_BYTES),
                               read_set(min, mout, MOG_MEAN_BYTES),
                               read_set(vin, vout, MOG_VAR_BYTES)},
                              {{rgb, sizeof rgb},
                               {grgb, sizeof grgb},
                               {frgb, sizeof frgb},
                               {outd, sizeof outd},
                               {outf, sizeof outf},
                               {outy, sizeof outy}});
}

namespace {

// Model rows from here on go to the second core; the first takes the rows above and the
// cleaning, which costs about as much as 29 model rows on the board's processor.
constexpr int kSecondPartRows = (NUMROWS_SUB + 29) / 2;

// Both halves run only where blob_fusable allows them, on both cores where the schedules
// split. The model is updated in place or from a set of its own.
bool blob_schedule(const blob_sites::calls &c) {
  if (!blob_fusable(c)) return false;
  unsigned short *const yc_in = std::get<0>(std::get<0>(c));
  const auto [rgb_in, fg, win, min, vin, wout, mout, vout] = std::get<3>(c);
  if (!accel::kSplitSchedules) {
    model_frame_fused(yc_in, fg, win, min, vin, wout, mout, vout);
    clean_mask_fused(std::get<0>(std::get<4>(c)), std::get<2>(std::get<6>(c)), std::get<1>(std::get<7>(c)));
    return true;
  }
  accel::in_two_parts([&, fg = fg, win = win, min = min, vin = vin, wout = wout, mout = mout,
                       vout = vout](int part) {
    if (part == 1) {
      model_rows_fused(NUMROWS_SUB - kSecondPartRows, NUMROWS_SUB, yc_in, fg, win, min, vin, wout, mout,
                       vout);
      return;
    }
    model_rows_fused(0, NUMROWS_SUB - kSecondPartRows, yc_in, fg, win, min, vin, wout, mout, vout);
    clean_mask_fused(std::get<0>(std::get<4>(c)), std::get<2>(std::get<6>(c)), std::get<1>(std::get<7>(c)));
  });
  return true;
}

accel::fused_sites<blob_sites> chain(blob_schedule);

}  // namespace

void _p0_ycbcr_pad2rgb_0(unsigned short *yc_in, unsigned int *rgb_out) {
  chain.call<_p0_ycbcr_pad2rgb_0>(0, {accel::send(yc_in, FRAME_STORE_BYTES)}, ycbcr_pad2rgb_fast, yc_in,
                                  rgb_out);
}

void _p0_subsample_0(unsigned int *src, unsigned int *dst) {
  chain.call<_p0_subsample_0>(1, {}, subsample_fast, src, dst);
}

void _p0_gaussb_0(unsigned int *src, unsigned int *dst) { chain.call<_p0_gaussb_0>(2, {}, gaussb, src, dst); }

void _p0_MogColor_0(unsigned int *rgb_in, unsigned char *output_FG, float *weights_in, float *means_in,
                    float *vars_in, float *weights_out, float *means_out, float *vars_out) {
  chain.call<_p0_MogColor_0>(
      3,
      {accel::send(weights_in, MOG_WEIGHT_BYTES), accel::send(means_in, MOG_MEAN_BYTES),
       accel::send(vars_in, MOG_VAR_BYTES), accel::receive(output_FG, MASK_BYTES),
       accel::receive(weights_out, MOG_WEIGHT_BYTES), accel::receive(means_out, MOG_MEAN_BYTES),
       accel::receive(vars_out, MOG_VAR_BYTES)},
      MogColor_fast, rgb_in, output_FG, weights_in, means_in, vars_in, weights_out, means_out, vars_out);
}

void _p0_erosion_0(unsigned char *src, unsigned char *dst) {
  chain.call<_p0_erosion_0>(4, {accel::send(src, MASK_BYTES)}, erosion, src, dst);
}

void _p0_dilation_0(unsigned char *src, unsigned char *dst) {
  chain.call<_p0_dilation_0>(5, {}, dilation, src, dst);
}

void _p0_fork_stream_0(unsigned char *in, unsigned char *out1, unsigned char *out2) {
  chain.call<_p0_fork_stream_0>(6, {accel::receive(out2, MASK_BYTES)}, fork_stream, in, out1, out2);
}

void _p0_y2y_ext_0(unsigned char *y_in, unsigned char *y_out) {
  chain.call<_p0_y2y_ext_0>(7, {accel::receive(y_out, MASK_OUT_BYTES)}, y2y_ext, y_in, y_out);
}
