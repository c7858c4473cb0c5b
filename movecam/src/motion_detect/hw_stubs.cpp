// Host stubs of the chain's call sites. Only the frame stores cross memory; the
// threshold, the option and the count travel in the accelerator's registers. Called in
// order, the eight sites run as one fused pass (motion_fused); otherwise each runs its
// host variant, or its body where there is none. Both give the bodies' bytes.
//
// The fused pass writes only what is read after the chain: the output frame store and
// the count. The stage buffers are streams inside the fabric on the board, and keep
// whatever they held.
#include <cstddef>
#include <tuple>

#include "frame_size.h"
#include "fused_chain.h"
#include "hw_motion_detect.h"
#include "hw_stub.h"
#include "img_filters.h"

namespace {

using MotionCalls =
    accel::chain_calls<decltype(pad), decltype(pad), decltype(sobel_filter_pass), decltype(sobel_filter),
                       decltype(diff_image), decltype(median_char_filter_pass), decltype(combo_image),
                       decltype(ext)>;

struct Span {
  const void *start;
  std::size_t bytes;
  bool overlaps(const Span &o) const { return !accel::apart(start, bytes, o.start, o.bytes); }
};

// Runs the fused pass when every stage feeds the next as img_process links them and no
// array a body writes overlaps another: then the output store and the count depend on
// the two input stores alone, exactly as the fused pass computes them.
bool motion_chain_fused(const MotionCalls &calls) {
  const auto [prev_store, yc_prev] = std::get<0>(calls);
  const auto [in_store, yc_in] = std::get<1>(calls);
  const auto [pass_in, edges_curr, pix1] = std::get<2>(calls);
  const auto [sobel_in, edges_prev] = std::get<3>(calls);
  const auto [diff_curr, diff_prev, diff_pix, pix2, motion] = std::get<4>(calls);
  const auto [threshold, median_in, median_pix_in, median, pix3, count] = std::get<5>(calls);
  const auto [option, combo_mask, combo_pix, pix4] = std::get<6>(calls);
  const auto [ext_in, out_store] = std::get<7>(calls);
  const bool linked = pass_in == yc_in && sobel_in == yc_prev && diff_curr == edges_curr &&
                      diff_prev == edges_prev && diff_pix == pix1 && median_in == motion &&
                      median_pix_in == pix2 && combo_mask == median && combo_pix == pix3 && ext_in == pix4;
  if (!linked) return false;
  constexpr std::size_t kPicture = PICTURE_PIXELS * sizeof(unsigned short), kMask = PICTURE_PIXELS;
  const Span written[] = {{yc_prev, kPicture},
                          {yc_in, kPicture},
                          {edges_curr, kMask},
                          {pix1, kPicture},
                          {edges_prev, kMask},
                          {pix2, kPicture},
                          {motion, kMask},
                          {median, kMask},
                          {pix3, kPicture},
                          {pix4, kPicture},
                          {out_store, FRAME_STORE_BYTES},
                          {count, sizeof *count}};
  const Span read[] = {{prev_store, FRAME_STORE_BYTES}, {in_store, FRAME_STORE_BYTES}};
  for (const Span &w : written) {
    for (const Span &o : written)
      if (&o != &w && w.overlaps(o)) return false;
    for (const Span &o : read)
      if (w.overlaps(o)) return false;
  }
  motion_fused(prev_store, in_store, out_store, threshold, option, count);
  return true;
}

accel::fused_chain<MotionCalls> motion_chain(motion_chain_fused);

}  // namespace

void _p0_pad_0(unsigned short *yuv_data_in, unsigned short *yuv_data_out) {
  motion_chain.call<0>(1, {accel::send(yuv_data_in, FRAME_STORE_BYTES)}, pad_fast, yuv_data_in, yuv_data_out);
}

void _p0_pad_1(unsigned short *yuv_data_in, unsigned short *yuv_data_out) {
  motion_chain.call<1>(0, {accel::send(yuv_data_in, FRAME_STORE_BYTES)}, pad_fast, yuv_data_in, yuv_data_out);
}

void _p0_sobel_filter_pass_0(unsigned short *inter_pix, unsigned char *output_edge,
                             unsigned short *original_pix) {
  motion_chain.call<2>(2, {}, sobel_filter_pass_fast, inter_pix, output_edge, original_pix);
}

void _p0_sobel_filter_0(unsigned short *inter_pix, unsigned char *output_edge) {
  motion_chain.call<3>(3, {}, sobel_filter_fast, inter_pix, output_edge);
}

void _p0_diff_image_0(unsigned char *current_pix, unsigned char *previous_pix, unsigned short *original,
                      unsigned short *original_output, unsigned char *motion_image) {
  motion_chain.call<4>(4, {}, diff_image, current_pix, previous_pix, original, original_output, motion_image);
}

void _p0_median_char_filter_pass_0(unsigned char threshold, unsigned char *input_edge,
                                   unsigned short *input_pix, unsigned char *median_pix,
                                   unsigned short *original_pix, unsigned int *mpixels) {
  motion_chain.call<5>(5, {}, median_char_filter_pass_fast, threshold, input_edge, input_pix, median_pix,
                       original_pix, mpixels);
}

void _p0_combo_image_0(unsigned char pass_through_option, unsigned char *motion_image,
                       unsigned short *original, unsigned short *output_image) {
  motion_chain.call<6>(6, {}, combo_image_fast, pass_through_option, motion_image, original, output_image);
}

void _p0_ext_0(unsigned short *in, unsigned short *out) {
  motion_chain.call<7>(7, {accel::receive(out, FRAME_STORE_BYTES)}, ext_fast, in, out);
}
