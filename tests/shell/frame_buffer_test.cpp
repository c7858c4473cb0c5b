/*
 * Checks the frame-store size calculations and the set-up of the VDMA's read channel (vfb_tx_init)
 * and write channel (vfb_rx_init). The size calculations and the refusal of a small store need no
 * device. The fixture's tests map the register window, initialise the driver on it, and then
 * compare the filled set-up structure, and in one test the registers read back, with values worked
 * out by hand. Both init functions return 0 on success and 1 on failure. Printed text is captured
 * and checked too, because it tells a refusal by the size check from one by the driver.
 */
#include "video_frame_buffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "map.h"
#include "memory_device.h"
#include "xil_io.h"
#include "xparameters.h"

namespace {

TEST(FrameStoreGeometry, StrideIsThePowerOfTwoFrom1024ThatHoldsALine) {
  struct Case {
    // The product of width and bytes per pixel decides the stride: 640 x 2 = 1280 passes 1024 and
    // doubles once to 2048, while 512 x 2 = 1024 fits exactly. An empty line still gets the
    // minimum of 1024.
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
    // 720 rows of 2048 bytes need 0x168000 bytes, so 0x40000 doubles three times to 0x200000. One
    // byte above 0x40000 is enough to double it.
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
    // The byte counts in the text are pixels times the 2 bytes per pixel passed in: 1280 x 1023 x
    // 2 = 2618880. One missing row is enough to be refused.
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
    XAxiVdma vdma{};
    // Zeroed so that a non-zero VertSizeInput after the call can only have been written by the
    // init function.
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
    EXPECT_EQ(setup.VertSizeInput, 0) << "the set-up was filled after the refusal";
  }
}

// The VDMA of the board model, initialised through its register window as main does.
class VdmaChannels : public ::testing::Test {
 protected:
  void SetUp() override {
    memfd_ = open(MEMORY_DEVICE_PATH, O_RDWR | O_SYNC);
    ASSERT_GE(memfd_, 0);
    // A successful map prints the mapped address, which is swallowed here to keep it out of the
    // test log.
    testing::internal::CaptureStdout();
    const unsigned mapped = map(memfd_, XPAR_AXI_VDMA_BASEADDR, &window_);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(mapped, 0u);
    XAxiVdma_Config *found = XAxiVdma_LookupConfig(XPAR_AXI_VDMA_DEVICE_ID);
    ASSERT_NE(found, nullptr);
    // The config is copied before its base address is changed, so the driver's own table entry
    // keeps the physical address. The driver then reaches the registers through the mapped window.
    config_ = *found;
    config_.BaseAddress = reinterpret_cast<UINTPTR>(window_.dev_base);
    ASSERT_EQ(XAxiVdma_CfgInitialize(&vdma_, &config_, config_.BaseAddress), XST_SUCCESS);
    picture_.x = 1280, picture_.y = 1024;
  }
  void TearDown() override { close(memfd_); }

  u32 reg(u32 offset) const { return Xil_In32(config_.BaseAddress + offset); }

  int memfd_ = -1;
  mem_map_t window_{};
  XAxiVdma_Config config_{};
  XAxiVdma vdma_{};
  video_resolution_t picture_{};
};

TEST_F(VdmaChannels, BothChannelsAreSetUpStartedAndGenlocked) {
  struct Case {
    bool read_channel;
    // These are byte offsets from the window base. From geometry on lie the vertical size, the
    // horizontal size at +4 and the stride at +8; the start addresses follow at +0xC, one 32-bit
    // register per store.
    u32 control, geometry, start_addresses;
    u32 fsync_source;  // control bits 6:5
  } cases[] = {
      {true, XAXIVDMA_TX_OFFSET + XAXIVDMA_CR_OFFSET, XAXIVDMA_MM2S_ADDR_OFFSET,
       XAXIVDMA_MM2S_ADDR_OFFSET + 0xC, 0},
      {false, XAXIVDMA_RX_OFFSET + XAXIVDMA_CR_OFFSET, XAXIVDMA_S2MM_ADDR_OFFSET,
       XAXIVDMA_S2MM_ADDR_OFFSET + 0xC, XAXIVDMA_S2MM_TUSER_FSYNC},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.read_channel ? "read" : "write");
    XAxiVdma_DmaSetup setup{};
    video_resolution_t store = picture_;
    video_offset_t origin{};
    testing::internal::CaptureStdout();
    // Both channels are set up on the same driver instance, the read channel first, but each gets
    // a fresh set-up structure.
    const int r = c.read_channel ? vfb_tx_init(&vdma_, &setup, &picture_, &store, FB_BASE, 8, &origin, 2)
                                 : vfb_rx_init(&vdma_, &setup, &picture_, &store, FB_BASE, 8, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(r, 0);

    EXPECT_EQ(setup.VertSizeInput, 1024);
    // Horizontal size is in bytes, 1280 x 2 = 2560, whereas vertical size is in lines. The stride
    // below is the next power of two, 4096.
    EXPECT_EQ(setup.HoriSizeInput, 2560);
    EXPECT_EQ(setup.Stride, 4096);
    EXPECT_EQ(setup.FrameDelay, 0);
    EXPECT_EQ(setup.EnableCircularBuf, 1);
    EXPECT_EQ(setup.EnableSync, 1);
    EXPECT_EQ(setup.PointNum, 0);
    EXPECT_EQ(setup.EnableFrameCounter, 0);
    EXPECT_EQ(setup.FixedFrameStoreAddr, 0);
    EXPECT_EQ(setup.GenLockRepeat, 0);

    EXPECT_EQ(reg(c.geometry), 1024u);
    EXPECT_EQ(reg(c.geometry + 4), 2560u);
    // Only the low 16 bits hold the stride; the register also carries the frame delay higher up.
    EXPECT_EQ(reg(c.geometry + 8) & 0xFFFF, 4096u);
    for (u32 i = 0; i < 8; i++) {
      // Stores lie one storage size apart: 1024 lines x 4096 bytes = 0x400000, already a power of
      // two, so there is no gap between them.
      EXPECT_EQ(setup.FrameStoreStartAddr[i], FB_BASE + i * 0x400000u) << "store " << i;
      EXPECT_EQ(reg(c.start_addresses + 4 * i), FB_BASE + i * 0x400000u) << "store " << i;
    }
    const u32 control = reg(c.control);
    EXPECT_TRUE(control & XAXIVDMA_CR_RUNSTOP_MASK);
    EXPECT_TRUE(control & XAXIVDMA_CR_GENLCK_SRC_MASK);
    // The shift brings bits 6:5 down to 1:0, so the field compares directly with the driver's
    // source constant.
    EXPECT_EQ((control & XAXIVDMA_CR_FSYNC_SRC_MASK) >> 5, c.fsync_source);
  }
}

TEST_F(VdmaChannels, ThePictureOffsetMovesOnlyTheReadChannelsStartAddresses) {
  XAxiVdma_DmaSetup setup{};
  video_resolution_t store = picture_;
  video_offset_t origin{};
  // 16 pixels x 2 bytes plus 2 lines x 4096 bytes shifts every start address by 8224 bytes, while
  // the distance between stores stays the same. vfb_rx_init takes no offset, so only the read
  // channel is called here.
  origin.x = 16, origin.y = 2;
  testing::internal::CaptureStdout();
  ASSERT_EQ(vfb_tx_init(&vdma_, &setup, &picture_, &store, FB_BASE, 8, &origin, 2), 0);
  testing::internal::GetCapturedStdout();
  for (u32 i = 0; i < 8; i++)
    EXPECT_EQ(setup.FrameStoreStartAddr[i], FB_BASE + 16 * 2 + 2 * 4096 + i * 0x400000u) << "store " << i;
}

TEST_F(VdmaChannels, AStoreOfEqualPixelCountButOtherShapeIsNotRefused) {
  // Both stores hold 1310720 pixels, as many as the 1280 x 1024 picture, so the size check passes
  // and nothing is printed. The stride follows the store's width, not the picture's: 2560 x 2 =
  // 5120 gives 8192.
  struct Case {
    u32 store_x, store_y;
    int stride;
    int result;  // the driver's verdict on the resulting set-up
  } cases[] = {
      // Lines of 2560 bytes at a 2048-byte stride: the driver refuses a stride below a line.
      {1024, 1280, 2048, 1},
      {2560, 512, 8192, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.store_x) + "x" + std::to_string(c.store_y));
    XAxiVdma_DmaSetup setup{};
    video_resolution_t store{};
    store.x = c.store_x, store.y = c.store_y;
    testing::internal::CaptureStdout();
    EXPECT_EQ(vfb_rx_init(&vdma_, &setup, &picture_, &store, FB_BASE, 8, 2), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The set-up is filled even in the row the driver refuses, unlike a refusal by the size check,
    // which leaves it untouched.
    EXPECT_EQ(setup.VertSizeInput, 1024);
    EXPECT_EQ(setup.HoriSizeInput, 2560);
    EXPECT_EQ(setup.Stride, c.stride);
  }
}

}  // namespace
