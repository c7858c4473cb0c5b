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

constexpr std::size_t kPicture = PICTURE_PIXELS * sizeof(unsigned short), kMask = PICTURE_PIXELS;

// Runs the fused pass when the sites were called as img_process calls them on these
// frame stores and this count, and those lie apart from one another (the two read
// stores excepted) and from the stage buffers: then the output store and the count
// depend on the two input stores alone, exactly as the fused pass computes them.
bool motion_schedule(const motion_sites::calls &calls) {
  unsigned short *const prev_store = std::get<0>(std::get<0>(calls));
  unsigned short *const in_store = std::get<0>(std::get<1>(calls));
  const unsigned char threshold = std::get<0>(std::get<5>(calls));
  unsigned int *const count = std::get<5>(std::get<5>(calls));
  const unsigned char option = std::get<0>(std::get<6>(calls));
  unsigned short *const out_store = std::get<1>(std::get<7>(calls));
  if (calls != motion_links(prev_store, in_store, out_store, count)) return false;
  if (!accel::outside_apart({{out_store, FRAME_STORE_BYTES}, {count, sizeof *count}},
                            {{prev_store, FRAME_STORE_BYTES}, {in_store, FRAME_STORE_BYTES}},
                            {{yc_data_prev, kPicture},
                             {yc_data_in, kPicture},
                             {sobel_prev, kMask},
                             {sobel_curr, kMask},
                             {yc_out_tmp1, kPicture},
                             {yc_out_tmp2, kPicture},
                             {yc_out_tmp3, kPicture},
                             {yc_out_tmp4, kPicture},
                             {motion_image_tmp1, kMask},
                             {motion_image_tmp2, kMask}}))
    return false;
  motion_fused(prev_store, in_store, out_store, threshold, option, count);
  return true;
}

accel::fused_sites<motion_sites> motion_chain(motion_schedule);

}  // namespace

void _p0_pad_0(unsigned short *yuv_data_in, unsigned short *yuv_data_out) {
  motion_chain.call<_p0_pad_0>(1, {accel::send(yuv_data_in, FRAME_STORE_BYTES)}, pad_fast, yuv_data_in,
                               yuv_data_out);
}

void _p0_pad_1(unsigned short *yuv_data_in, unsigned short *yuv_data_out) {
  motion_chain.call<_p0_pad_1>(0, {accel::send(yuv_data_in, FRAME_STORE_BYTES)}, pad_fast, yuv_data_in,
                               yuv_data_out);
}

void _p0_sobel_filter_pass_0(unsigned short *inter_pix, unsigned char *output_edge,
                             unsigned short *original_pix) {
  motion_chain.call<_p0_sobel_filter_pass_0>(2, {}, sobel_filter_pass_fast, inter_pix, output_edge,
                                             original_pix);
}

void _p0_sobel_filter_0(unsigned short *inter_pix, unsigned char *output_edge) {
  motion_chain.call<_p0_sobel_filter_0>(3, {}, sobel_filter_fast, inter_pix, output_edge);
}

void _p0_diff_image_0(unsigned char *current_pix, unsigned char *previous_pix, unsigned short *original,
                      unsigned short *original_output, unsigned char *motion_image) {
  motion_chain.call<_p0_diff_image_0>(4, {}, diff_image, current_pix, previous_pix, original, original_output,
                                      motion_image);
}

void _p0_median_char_filter_pass_0(unsigned char threshold, unsigned char *input_edge,
                                   unsigned short *input_pix, unsigned char *median_pix,
                                   unsigned short *original_pix, unsigned int *mpixels) {
  motion_chain.call<_p0_median_char_filter_pass_0>(5, {}, median_char_filter_pass_fast, threshold, input_edge,
                                                   input_pix, median_pix, original_pix, mpixels);
}

void _p0_combo_image_0(unsigned char pass_through_option, unsigned char *motion_image,
                       unsigned short *original, unsigned short *output_image) {
  motion_chain.call<_p0_combo_image_0>(6, {}, combo_image_fast, pass_through_option, motion_image, original,
                                       output_image);
}

void _p0_ext_0(unsigned short *in, unsigned short *out) {
  motion_chain.call<_p0_ext_0>(7, {accel::receive(out, FRAME_STORE_BYTES)}, ext_fast, in, out);
}
