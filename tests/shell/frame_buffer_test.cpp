#include "video_frame_buffer.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameStoreGeometry, StrideIsThePowerOfTwoFrom1024ThatHoldsALine) {
  struct Case {
    unsigned width, bytes_per_pixel, stride;
  } cases[] = {
      {512, 2, 1024},  // equality does not double
      {640, 2, 2048}, {1, 1, 1024}, {0, 2, 1024}, {1280, 2, 4096}, {1025, 1, 2048},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vfb_align_stride(c.width, c.bytes_per_pixel), c.stride)
        << c.width << " x " << c.bytes_per_pixel;
}

TEST(FrameStoreGeometry, StorageIsThePowerOfTwoFrom0x40000ThatHoldsTheRows) {
  struct Case {
    unsigned height, stride, size;
  } cases[] = {
      {720, 2048, 0x200000}, {1, 0x40000, 0x40000},  // exactly 0x40000 stays
      {1, 0x40001, 0x80000}, {1, 1, 0x40000},       {1024, 4096, 0x400000},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vfb_align_storage_size(c.height, c.stride), c.size) << c.height << " x " << c.stride;
}

TEST(ChannelSetUp, RefusesAStoreWithFewerPixelsThanThePicture) {
  struct Case {
    bool read_channel;
    const char *message;
  } cases[] = {
      {true,
       "\n\tERROR: Frame store is not big enaugh!\n"
       "\tFrame store 1280x1023 (2618880 B) < CAR Input 1280x1024 (2621440 B)\n"},
      {false,
       "\n\tERROR: Frame store is not big enaugh!\n"
       "\tFrame store 1280x1023 (2618880 B) < PC Input 1280x1024 (2621440 B)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.read_channel ? "read" : "write");
    // The refusal comes before any driver call: an instance that was never
    // initialised would fault if one were made.
    XAxiVdma vdma{};
    XAxiVdma_DmaSetup setup{};
    video_resolution_t picture{}, store{};
    picture.x = 1280, picture.y = 1024;
    store.x = 1280, store.y = 1023;
    video_offset_t origin{};
    testing::internal::CaptureStdout();
    const int r = c.read_channel ? vfb_tx_init(&vdma, &setup, &picture, &store, FB_BASE, 8, &origin, 2)
                                 : vfb_rx_init(&vdma, &setup, &picture, &store, FB_BASE, 8, 2);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    EXPECT_EQ(setup.VertSizeInput, 0);
  }
}

}  // namespace
