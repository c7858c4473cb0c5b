/*
 * Runs the motion chain through the stubs that img_process calls and compares the output store and
 * count with chain_reference. Results are read only after join_chain, which waits for the calls
 * img_process has started. Other tests call the stubs one at a time to pin the id each is waited
 * for under, and record a whole img_process call to pin its transfers. The last test shows that
 * the stubs taking a frame store refuse ordinary memory.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "call_sites.h"
#include "host_runtime.h"
#include "img_filters.h"
#include "motion_reference.h"
#include "shared_store.h"
#include "sds_lib.h"

namespace {

using namespace motiontest;

TEST(MotionChain, WritesTheMarkedPictureAndTheCount) {
  const Picture previous = moving_square(500), current = moving_square(520);
  const ChainResult want = chain_reference(previous, current);
  ASSERT_GT(want.count, 1000u);  // the fixture really moves

  // The 0x7777 past each input picture must not influence the result, and the 0xFFFF fill exposes
  // any output word the chain fails to write.
  SharedStore prev(frame_store_of(previous, 0x7777)), in(frame_store_of(current, 0x7777)),
      out(Store(kRows * kStoreCols, 0xFFFF));
  static unsigned int count = 0xDEADBEEF;  // passes in a register: need not be shared
  img_process(prev.words, in.words, out.words, &count);
  join_chain();
  EXPECT_EQ(count, want.count);
  EXPECT_TRUE(out.contents() == want.store);
}

// Each stub is called alone and then waited for twice. A silent first wait proves that a request
// was queued under the id, and the complaint from the second proves that there was only one. The
// ids do not follow the stub order: _p0_pad_0 has id 1 and _p0_pad_1 has id 0.
TEST(MotionChain, EveryCallSiteRegistersOnceUnderItsId) {
  static unsigned int count;
  // Only the stubs at the two ends of the chain need these: a is the input store for both pads and
  // b receives the output of ext.
  SharedStore a(Store(kRows * kStoreCols, 0)), b(Store(kRows * kStoreCols, 0));
  const struct {
    const char *stub;
    int id;
    std::function<void()> call;
  } sites[] = {
      {"_p0_pad_0", 1, [&] { _p0_pad_0(a.words, yc_data_prev); }},
      {"_p0_pad_1", 0, [&] { _p0_pad_1(a.words, yc_data_in); }},
      {"_p0_sobel_filter_pass_0", 2, [] { _p0_sobel_filter_pass_0(yc_data_in, sobel_curr, yc_out_tmp1); }},
      {"_p0_sobel_filter_0", 3, [] { _p0_sobel_filter_0(yc_data_prev, sobel_prev); }},
      {"_p0_diff_image_0", 4,
       [] { _p0_diff_image_0(sobel_curr, sobel_prev, yc_out_tmp1, yc_out_tmp2, motion_image_tmp1); }},
      {"_p0_median_char_filter_pass_0", 5,
       [] {
         _p0_median_char_filter_pass_0(100, motion_image_tmp1, yc_out_tmp2, motion_image_tmp2, yc_out_tmp3,
                                       &count);
       }},
      {"_p0_combo_image_0", 6, [] { _p0_combo_image_0(0, motion_image_tmp2, yc_out_tmp3, yc_out_tmp4); }},
      {"_p0_ext_0", 7, [&] { _p0_ext_0(yc_out_tmp4, b.words); }},
  };
  for (const auto &site : sites) {
    SCOPED_TRACE(site.stub);
    site.call();
    testing::internal::CaptureStderr();
    sds_wait(site.id);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    sds_wait(site.id);  // nothing left under this id
    EXPECT_NE(testing::internal::GetCapturedStderr().find("empty queue of requests associated with id " +
                                                          std::to_string(site.id)),
              std::string::npos);
  }
}

// Only the calls that touch a frame store carry a transfer: the two pads send a whole store each
// and ext receives one. The stages between them work on the program's own buffers and must list no
// transfers.
TEST(MotionChain, EachCallSiteRegistersItsIdAndItsTransfers) {
  using accel::transfer_dir;
  SharedStore prev(Store(kRows * kStoreCols, 0)), in(Store(kRows * kStoreCols, 0)),
      out(Store(kRows * kStoreCols, 0));
  static unsigned int count;
  // Recording covers just img_process, so calls made by other tests stay out of the list.
  accel::record_calls(true);
  img_process(prev.words, in.words, out.words, &count);
  accel::record_calls(false);
  join_chain();
  testsupport::expect_call_sites(
      accel::take_recorded_calls(),
      {
          {"_p0_pad_0", 1, {{prev.words, FRAME_STORE_BYTES, transfer_dir::send}}},
          {"_p0_pad_1", 0, {{in.words, FRAME_STORE_BYTES, transfer_dir::send}}},
          {"_p0_sobel_filter_pass_0", 2, {}},
          {"_p0_sobel_filter_0", 3, {}},
          {"_p0_diff_image_0", 4, {}},
          {"_p0_median_char_filter_pass_0", 5, {}},
          {"_p0_combo_image_0", 6, {}},
          {"_p0_ext_0", 7, {{out.words, FRAME_STORE_BYTES, transfer_dir::receive}}},
      });
}

TEST(MotionChainDeathTest, FrameStoresMustBeSharedMemory) {
  // The threadsafe style runs each death test in a freshly started process instead of a bare fork,
  // which matters when the parent may have threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A vector takes its storage from the ordinary heap and not from sds_alloc, which is what the
  // three stubs must reject with exit code 1.
  static Store plain(kRows * kStoreCols);
  const char *kError = "DMASIMPLE could not find physical address";
  EXPECT_EXIT(_p0_pad_0(plain.data(), yc_data_prev), testing::ExitedWithCode(1), kError);
  EXPECT_EXIT(_p0_pad_1(plain.data(), yc_data_in), testing::ExitedWithCode(1), kError);
  EXPECT_EXIT(_p0_ext_0(yc_out_tmp4, plain.data()), testing::ExitedWithCode(1), kError);
}

}  // namespace
