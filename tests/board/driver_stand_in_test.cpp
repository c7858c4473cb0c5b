// The driver stand-ins on the simulated memory device: what each operation leaves in its
// core's registers, seen through the board model's own mapping, and what the camera
// and the frame clock do with those registers.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "board_model.h"
#include "board_registers.h"
#include "cat9554.h"
#include "fmc_iic.h"
#include "fmc_imageon.h"
#include "memory_device.h"
#include "onsemi_vita.h"
#include "synthetic_scene.h"
#include "xaxivdma.h"
#include "xil_io.h"
#include "xvtc.h"

namespace {

using namespace board;

// Pages and stores mapped from the device the way the shell maps them.
class OnTheDevice : public ::testing::Test {
 protected:
  // Runs before each suite derived from this fixture, so every one of them opens the device for
  // itself. The VDMA instance, once built, goes on using a page that may have been mapped during
  // an earlier suite.
  static void SetUpTestSuite() {
    fd_ = open(MEMORY_DEVICE_PATH, O_RDWR | O_SYNC);
    ASSERT_GE(fd_, 0);
  }

  static UINTPTR page(uint32_t physical) { return window(physical, kRegisterPageSize); }
  static UINTPTR window(uint32_t physical, size_t length) {
    // A shared mapping is what lets a driver's write be seen by the board model. Each call makes a
    // new mapping, which stays for the life of the process, as the static instance below needs.
    void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, physical);
    // EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_NE(p, MAP_FAILED);
    return reinterpret_cast<UINTPTR>(p);
  }
  // Reads through the board model and not through the page the driver wrote to, so a match proves
  // that both reach the same register.
  static uint32_t vdma_reg(uint32_t offset) { return read_register(kVdmaBase + offset); }

  // A register page no core answers on.
  static UINTPTR empty_page() { return page(0x41000000); }

  static int fd_;
};
int OnTheDevice::fd_ = -1;

// The set-up the tests start from: 1024 lines of 2560 bytes (1280 pixels of two bytes) at a stride
// of 4096, which leaves 1536 bytes of padding after each line. The stores follow each other at a
// fixed distance.
XAxiVdma_DmaSetup picture_setup() {
  XAxiVdma_DmaSetup s = {};
  s.VertSizeInput = 1024;
  s.HoriSizeInput = 2560;
  s.Stride = 4096;
  s.EnableCircularBuf = 1;
  s.EnableSync = 1;
  for (uint32_t i = 0; i < kFrameStoreCount; i++)
    s.FrameStoreStartAddr[i] = kFrameStoreBase + i * kFrameStoreSize;
  return s;
}

// --- VDMA ---------------------------------------------------------------------------

class Vdma : public OnTheDevice {
 protected:
  // The instance as the shell sets it up: looked up, re-based onto the window, both
  // channels configured, addressed and started.
  static XAxiVdma &vdma() {
    // Built on first use and shared by all tests of this class and of CameraPath. The registers
    // keep their values from test to test, so a test that changes geometry or addresses has to put
    // them back.
    static XAxiVdma v = [] {
      XAxiVdma inst = {};
      // A copy, so that replacing the physical base address with the mapped one leaves the
      // driver's table as it was.
      XAxiVdma_Config cfg = *XAxiVdma_LookupConfig(1);
      cfg.BaseAddress = page(kVdmaBase);
      EXPECT_EQ(XAxiVdma_CfgInitialize(&inst, &cfg, cfg.BaseAddress), XST_SUCCESS);
      XAxiVdma_DmaSetup s = picture_setup();
      // For each channel the order matters: a channel that has not been configured refuses to
      // start.
      for (u16 dir : {XAXIVDMA_READ, XAXIVDMA_WRITE}) {
        EXPECT_EQ(XAxiVdma_DmaConfig(&inst, dir, &s), XST_SUCCESS);
        EXPECT_EQ(XAxiVdma_DmaSetBufferAddr(&inst, dir, s.FrameStoreStartAddr), XST_SUCCESS);
        EXPECT_EQ(XAxiVdma_DmaStart(&inst, dir), XST_SUCCESS);
      }
      return inst;
    }();
    return v;
  }
};

TEST_F(Vdma, TheConfigurationTableHoldsInstanceOneOnly) {
  const XAxiVdma_Config *cfg = XAxiVdma_LookupConfig(1);
  ASSERT_NE(cfg, nullptr);
  EXPECT_EQ(cfg->DeviceId, 1);
  EXPECT_EQ(cfg->MaxFrameStoreNum, 8);
  EXPECT_TRUE(cfg->HasMm2s);
  EXPECT_TRUE(cfg->HasS2Mm);
  EXPECT_EQ(XAxiVdma_LookupConfig(0), nullptr);
  EXPECT_EQ(XAxiVdma_LookupConfig(2), nullptr);
}

TEST_F(Vdma, InitialisationFindsTheCoreAtTheGivenAddressOnly) {
  XAxiVdma inst = {};
  XAxiVdma_Config cfg = *XAxiVdma_LookupConfig(1);
  // The address argument decides, not the one in the configuration: a page without the core gives
  // "not found" and leaves the instance not ready.
  EXPECT_EQ(XAxiVdma_CfgInitialize(&inst, &cfg, empty_page()), XST_DEVICE_NOT_FOUND);
  EXPECT_FALSE(inst.IsReady);
  const UINTPTR base = page(kVdmaBase);
  EXPECT_EQ(XAxiVdma_CfgInitialize(&inst, &cfg, base), XST_SUCCESS);
  EXPECT_EQ(inst.BaseAddr, base);
  // The read channel's registers start at the TX offset and the write channel's at the RX offset,
  // both counted from the mapped base.
  EXPECT_EQ(inst.ReadChannel.ChanBase, base + XAXIVDMA_TX_OFFSET);
  EXPECT_EQ(inst.WriteChannel.ChanBase, base + XAXIVDMA_RX_OFFSET);
  EXPECT_EQ(vdma_reg(vdma::kFrameStores), 8u);
  // Unconfigured channels do not start.
  EXPECT_EQ(XAxiVdma_DmaStart(&inst, XAXIVDMA_READ), XST_FAILURE);
  EXPECT_EQ(XAxiVdma_DmaStart(&inst, XAXIVDMA_WRITE), XST_FAILURE);
}

TEST_F(Vdma, ChannelSetUpsLandInTheRegisterMap) {
  XAxiVdma &v = vdma();
  // Lines, bytes per line and stride of the read channel, then the same three for the write
  // channel from 0xA0.
  EXPECT_EQ(vdma_reg(0x50), 1024u);
  EXPECT_EQ(vdma_reg(0x54), 2560u);
  EXPECT_EQ(vdma_reg(0x58), 4096u);
  EXPECT_EQ(vdma_reg(0xA0), 1024u);
  EXPECT_EQ(vdma_reg(0xA4), 2560u);
  EXPECT_EQ(vdma_reg(0xA8), 4096u);
  for (uint32_t i = 0; i < 8; i++) {
    // One address register per store, four bytes apart: store 3 is at 0x68 for reading and at 0xB8
    // for writing.
    EXPECT_EQ(vdma_reg(0x5C + 4 * i), kFrameStoreBase + i * kFrameStoreSize) << i;
    EXPECT_EQ(vdma_reg(0xAC + 4 * i), kFrameStoreBase + i * kFrameStoreSize) << i;
  }
  for (uint32_t control : {vdma_reg(0x00), vdma_reg(0x30)}) {
    EXPECT_TRUE(control & XAXIVDMA_CR_RUNSTOP_MASK);
    EXPECT_TRUE(control & XAXIVDMA_CR_SYNC_EN_MASK);
  }
  EXPECT_EQ(XAxiVdma_FsyncSrcSelect(&v, XAXIVDMA_S2MM_TUSER_FSYNC, XAXIVDMA_WRITE), XST_SUCCESS);
  // The frame sync source is a two-bit field at bit 5, so source 2 reads back as 0x40. Source 3 is
  // refused.
  EXPECT_EQ(vdma_reg(0x30) & XAXIVDMA_CR_FSYNC_SRC_MASK, 2u << 5);
  EXPECT_EQ(XAxiVdma_FsyncSrcSelect(&v, 3, XAXIVDMA_WRITE), XST_INVALID_PARAM);
}

TEST_F(Vdma, TheShellsDirectWritesAreWhereTheModelReadsThem) {
  XAxiVdma &v = vdma();
  // Read, then write back with one bit added, so that the run bit and the other control bits
  // survive.
  Xil_Out32(v.BaseAddr + 0x30, Xil_In32(v.BaseAddr + 0x30) | XAXIVDMA_CR_GENLCK_SRC_MASK);
  Xil_Out32(v.BaseAddr + 0x00, Xil_In32(v.BaseAddr + 0x00) | XAXIVDMA_CR_GENLCK_SRC_MASK);
  Xil_Out32(v.BaseAddr + 0x34, 0xCFF0);
  Xil_Out32(v.BaseAddr + 0x04, 0x46F0);
  EXPECT_TRUE(vdma_reg(0x30) & XAXIVDMA_CR_GENLCK_SRC_MASK);
  EXPECT_TRUE(vdma_reg(0x00) & XAXIVDMA_CR_GENLCK_SRC_MASK);
  // These two registers hand back exactly what was written to them.
  EXPECT_EQ(vdma_reg(0x34), 0xCFF0u);
  EXPECT_EQ(vdma_reg(0x04), 0x46F0u);
}

TEST_F(Vdma, InvalidSetUpsAreRefusedAndLeaveTheChannelAsItWas) {
  struct Row {
    const char *what;
    int vsize, hsize, stride, delay;
  };
  // Each row spoils one value of a valid set-up. 8192 lines, a delay of 32 and a stride of 65536
  // are each one more than 13, 5 and 16 bits can hold; a stride of 2048 is shorter than the
  // 2560-byte line.
  const Row rows[] = {{"no lines", 0, 2560, 4096, 0},
                      {"no bytes", 1024, 0, 4096, 0},
                      {"stride below line", 1024, 2560, 2048, 0},
                      {"too many lines", 8192, 2560, 4096, 0},
                      {"frame delay", 1024, 2560, 4096, 32},
                      {"stride too wide", 1024, 2560, 65536, 0}};
  XAxiVdma &v = vdma();
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    XAxiVdma_DmaSetup s = picture_setup();
    s.VertSizeInput = r.vsize;
    s.HoriSizeInput = r.hsize;
    s.Stride = r.stride;
    s.FrameDelay = r.delay;
    EXPECT_EQ(XAxiVdma_DmaConfig(&v, XAXIVDMA_WRITE, &s), XST_INVALID_PARAM);
    // A refusal must come before any register is written, so the geometry is read back after every
    // row.
    EXPECT_EQ(vdma_reg(0xA0), 1024u);
    EXPECT_EQ(vdma_reg(0xA4), 2560u);
    EXPECT_EQ(vdma_reg(0xA8), 4096u);
  }
  XAxiVdma_DmaSetup s = picture_setup();
  EXPECT_EQ(XAxiVdma_DmaConfig(&v, 3, &s), XST_INVALID_PARAM);
  // An address above 32 bits does not fit its register. Entry 2 belongs to the register at 0xAC +
  // 2 * 4, which must still hold the old address.
  s.FrameStoreStartAddr[2] = UINTPTR{1} << 33;
  EXPECT_EQ(XAxiVdma_DmaSetBufferAddr(&v, XAXIVDMA_WRITE, s.FrameStoreStartAddr), XST_INVALID_PARAM);
  EXPECT_EQ(vdma_reg(0xAC + 8), kFrameStoreBase + 2 * kFrameStoreSize);
}

TEST_F(Vdma, ParkingSetsEachChannelsTargetFieldAndParkMode) {
  XAxiVdma &v = vdma();
  ASSERT_EQ(XAxiVdma_StartParking(&v, 3, XAXIVDMA_READ), XST_SUCCESS);
  ASSERT_EQ(XAxiVdma_StartParking(&v, 5, XAXIVDMA_WRITE), XST_SUCCESS);
  // Both channels share one register: the read target is in bits 0 to 4 and the write target in
  // bits 8 to 12. Parking one channel must leave the other's field alone, so 3 and 5 are both
  // expected.
  EXPECT_EQ(vdma_reg(0x28) & 0x1F, 3u);
  EXPECT_EQ((vdma_reg(0x28) >> 8) & 0x1F, 5u);
  // Parking clears this bit; while it is set the channel cycles through the stores instead of
  // staying on one.
  EXPECT_FALSE(vdma_reg(0x00) & XAXIVDMA_CR_TAIL_EN_MASK);
  EXPECT_FALSE(vdma_reg(0x30) & XAXIVDMA_CR_TAIL_EN_MASK);
  // Valid stores are 0 to 7. The values just outside are refused and both targets stay.
  EXPECT_EQ(XAxiVdma_StartParking(&v, 8, XAXIVDMA_READ), XST_INVALID_PARAM);
  EXPECT_EQ(XAxiVdma_StartParking(&v, -1, XAXIVDMA_WRITE), XST_INVALID_PARAM);
  EXPECT_EQ(vdma_reg(0x28) & 0x1F, 3u);
  EXPECT_EQ((vdma_reg(0x28) >> 8) & 0x1F, 5u);
}

// In lockstep a poll of a channel behind its target is that channel's frame start.
TEST_F(Vdma, APollMovesAChannelOntoItsParkTargetOnce) {
  XAxiVdma &v = vdma();
  ASSERT_EQ(XAxiVdma_StartParking(&v, 4, XAXIVDMA_READ), XST_SUCCESS);
  // Counts are compared with a starting value, because earlier tests may already have shown
  // frames.
  const uint64_t shown = frames_displayed();
  EXPECT_EQ(XAxiVdma_CurrFrameStore(&v, XAXIVDMA_READ), 4u);
  // Bits 16 to 20 report the store the read channel is on, as opposed to the target in bits 0 to
  // 4.
  EXPECT_EQ((vdma_reg(0x28) >> 16) & 0x1F, 4u);
  EXPECT_EQ(frames_displayed(), shown + 1);
  // The channel is already on its target, so a second poll shows no further frame; only a new
  // target does, as below.
  EXPECT_EQ(XAxiVdma_CurrFrameStore(&v, XAXIVDMA_READ), 4u);
  EXPECT_EQ(frames_displayed(), shown + 1);
  ASSERT_EQ(XAxiVdma_StartParking(&v, 6, XAXIVDMA_READ), XST_SUCCESS);
  EXPECT_EQ(XAxiVdma_CurrFrameStore(&v, XAXIVDMA_READ), 6u);
  EXPECT_EQ(frames_displayed(), shown + 2);
}

// --- Camera path ------------------------------------------------------------------

class CameraPath : public Vdma {
 protected:
  void SetUp() override {
    // The static runs the bring-up once per process. The driver records are locals and vanish, but
    // the sensor's streaming state stays in the registers, and the later tests depend on it.
    static bool up = [] {
      fmc_iic_t iic = {};
      char name[] = "bus";
      EXPECT_EQ(fmc_iic_axi_init(&iic, name, page(kIicBase)), 1);
      onsemi_vita_t cam = {};
      char camera[] = "PYTHON-1300-C";
      EXPECT_EQ(onsemi_vita_init(&cam, camera, page(kSpiBase), page(kReceiverBase)), 1);
      EXPECT_EQ(onsemi_vita_sensor_initialize(&cam, SENSOR_INIT_ENABLE, 0), 1);
      EXPECT_EQ(onsemi_vita_sensor_initialize(&cam, SENSOR_INIT_STREAMON, 0), 1);
      return true;
    }();
    (void)up;
    // Maps all the stores as one window, so that store n starts n * kFrameStoreSize bytes in.
    stores_ = window(kFrameStoreBase, kFrameStoreCount * kFrameStoreSize);
  }
  uint8_t *store(uint32_t n) const { return reinterpret_cast<uint8_t *>(stores_) + n * kFrameStoreSize; }

  // Parks the write channel on `n` and polls it: one camera frame, which is returned.
  std::vector<uint8_t> capture_into(uint32_t n) {
    // The number of frames captured so far is also the number of the synthetic frame that comes
    // next, so it has to be read before the poll that captures it.
    const long k = static_cast<long>(frames_captured());
    std::vector<uint8_t> expected(kPictureBytes);
    render_synthetic_yuyv(k, expected.data(), kPictureLineBytes);
    EXPECT_EQ(XAxiVdma_StartParking(&vdma(), static_cast<int>(n), XAXIVDMA_WRITE), XST_SUCCESS);
    // The poll is what makes the frame arrive. Any other poll of the write channel behind its
    // target would use up frame k and spoil the comparison.
    EXPECT_EQ(XAxiVdma_CurrFrameStore(&vdma(), XAXIVDMA_WRITE), n);
    EXPECT_EQ(frames_captured(), static_cast<uint64_t>(k) + 1);
    return expected;
  }

  UINTPTR stores_ = 0;
};

TEST_F(CameraPath, TheCameraFillsThePictureOfTheParkedStoreAndNotItsPadding) {
  // A filler value in the whole store makes any write to the padding visible.
  memset(store(5), 0xAB, kFrameStoreSize);
  const std::vector<uint8_t> expected = capture_into(5);
  for (int y = 0; y < kPictureHeight; y++) {
    const uint8_t *row = store(5) + y * 4096;
    ASSERT_EQ(memcmp(row, expected.data() + y * kPictureLineBytes, kPictureLineBytes), 0) << "row " << y;
    // Bytes 2560 to 4095 of each line are the padding and must still hold the filler.
    ASSERT_TRUE(std::all_of(row + kPictureLineBytes, row + 4096, [](uint8_t b) { return b == 0xAB; })) << y;
  }
}

// The shell's own register writes are what counts, not the driver's set-up record.
TEST_F(CameraPath, TheCameraFollowsTheStrideAndStartAddressRegisters) {
  XAxiVdma &v = vdma();
  // Two 4096-byte lines into store 6, so a camera that used the driver's recorded address would
  // write to the wrong place.
  const uint32_t shifted = kFrameStoreBase + 6 * kFrameStoreSize + 8192;
  Xil_Out32(v.BaseAddr + 0xA8, 3072);
  Xil_Out32(v.BaseAddr + 0xAC + 4 * 6, shifted);
  memset(store(6), 0, kFrameStoreSize);
  const std::vector<uint8_t> expected = capture_into(6);
  for (int y = 0; y < kPictureHeight; y++)
    ASSERT_EQ(memcmp(store(6) + 8192 + y * 3072, expected.data() + y * kPictureLineBytes, kPictureLineBytes),
              0)
        << "row " << y;
  // Nothing may land between the start of the store and the shifted start address.
  EXPECT_TRUE(std::all_of(store(6), store(6) + 8192, [](uint8_t b) { return b == 0; }));
  // Puts the shared geometry back; the next tests expect a stride of 4096 and the regular address
  // of store 6.
  Xil_Out32(v.BaseAddr + 0xA8, 4096);
  Xil_Out32(v.BaseAddr + 0xAC + 4 * 6, kFrameStoreBase + 6 * kFrameStoreSize);
}

TEST_F(CameraPath, AShorterLineOrFewerLinesAreWhatTheCameraWrites) {
  XAxiVdma &v = vdma();
  // 1280 bytes are the left half of a line (640 pixels), and 10 lines are the top of the picture.
  Xil_Out32(v.BaseAddr + 0xA4, 1280);
  Xil_Out32(v.BaseAddr + 0xA0, 10);
  memset(store(1), 0xCD, kFrameStoreSize);
  const std::vector<uint8_t> expected = capture_into(1);
  for (int y = 0; y < 10; y++) {
    ASSERT_EQ(memcmp(store(1) + y * 4096, expected.data() + y * kPictureLineBytes, 1280), 0) << y;
    EXPECT_EQ(store(1)[y * 4096 + 1280], 0xCD) << y;
  }
  EXPECT_EQ(store(1)[10 * 4096], 0xCD);
  // Back to full lines and the full height for the tests that follow.
  Xil_Out32(v.BaseAddr + 0xA4, 2560);
  Xil_Out32(v.BaseAddr + 0xA0, 1024);
}

TEST_F(CameraPath, AFrameRunningPastTheEndOfMemoryStopsThere) {
  XAxiVdma &v = vdma();
  const uint32_t near_end = kDdrEnd - 2 * 4096;
  Xil_Out32(v.BaseAddr + 0xAC + 4 * 7, near_end);
  // The cut-off frame still counts as a captured one, which capture_into() checks.
  const std::vector<uint8_t> expected = capture_into(7);
  for (int y = 0; y < 2; y++)
    EXPECT_EQ(
        memcmp(physical(near_end + y * 4096), expected.data() + y * kPictureLineBytes, kPictureLineBytes), 0);
  // Nothing was written over the peripherals' pages.
  EXPECT_EQ(read_register(kIicBase + iic::kStatus), iic::kStatusIdle);
  // Store 7 gets its regular address back, since the instance is shared.
  Xil_Out32(v.BaseAddr + 0xAC + 4 * 7, kFrameStoreBase + 7 * kFrameStoreSize);
}

TEST_F(CameraPath, NoFrameArrivesWhileTheSensorIsNotStreaming) {
  onsemi_vita_t cam = {};
  char camera[] = "PYTHON-1300-C";
  ASSERT_EQ(onsemi_vita_init(&cam, camera, page(kSpiBase), page(kReceiverBase)), 1);
  // Stops the stream through the registers, so it holds for the whole board and not only for this
  // camera record.
  ASSERT_EQ(onsemi_vita_sensor_initialize(&cam, SENSOR_INIT_STREAMOFF, 0), 1);
  const uint64_t before = frames_captured();
  memset(store(2), 0x5A, kFrameStoreSize);
  ASSERT_EQ(XAxiVdma_StartParking(&vdma(), 2, XAXIVDMA_WRITE), XST_SUCCESS);
  // The channel still moves to its target, but no frame is counted and the store keeps its filler.
  EXPECT_EQ(XAxiVdma_CurrFrameStore(&vdma(), XAXIVDMA_WRITE), 2u);
  EXPECT_EQ(frames_captured(), before);
  EXPECT_EQ(store(2)[0], 0x5A);
  // Streaming again for later tests. The capture also shows that the frame numbering goes on where
  // it stopped.
  ASSERT_EQ(onsemi_vita_sensor_initialize(&cam, SENSOR_INIT_STREAMON, 0), 1);
  capture_into(3);
}

// --- Timing controller ---------------------------------------------------------------

class TimingController : public OnTheDevice {};

TEST_F(TimingController, TheTableHoldsControllerZeroAtItsPhysicalAddress) {
  const XVtc_Config *cfg = XVtc_LookupConfig(0);
  ASSERT_NE(cfg, nullptr);
  // The table gives the physical address; a caller replaces it with its mapping at initialisation,
  // as the next test does.
  EXPECT_EQ(cfg->BaseAddress, kVtcBase);
  EXPECT_EQ(XVtc_LookupConfig(1), nullptr);
}

TEST_F(TimingController, TheGeneratorTimingPolarityAndSourcesAreLoaded) {
  XVtc vtc = {};
  XVtc_Config cfg = *XVtc_LookupConfig(0);
  EXPECT_EQ(XVtc_CfgInitialize(&vtc, &cfg, empty_page()), XST_DEVICE_NOT_FOUND);
  const UINTPTR base = page(kVtcBase);
  ASSERT_EQ(XVtc_CfgInitialize(&vtc, &cfg, base), XST_SUCCESS);
  EXPECT_EQ(vtc.Config.BaseAddress, base);
  XVtc_Disable(&vtc);
  // Set by hand before the timing is loaded. The checks at the end want this bit to survive both
  // enabling and disabling the generator.
  Xil_Out32(base + XVTC_CTL_OFFSET, Xil_In32(base + XVTC_CTL_OFFSET) | XVTC_CTL_RU_MASK);

  XVtc_Signal s = {};
  s.OriginMode = 1;
  // Positions counted from the start of the active area, each the sum of what comes before: 1280 +
  // 48 = 1328, + 112 = 1440, + 248 = 1688. Vertically 1024 + 1 = 1025, + 3 = 1028, + 38 = 1066.
  s.HFrontPorchStart = 1280;
  s.HSyncStart = 1328;
  s.HBackPorchStart = 1440;
  s.HTotal = 1688;
  s.V0FrontPorchStart = 1024;
  s.V0SyncStart = 1025;
  s.V0BackPorchStart = 1028;
  s.V0Total = 1066;
  XVtc_Polarity p = {1, 1, 0, 1, 1, 1, 1};
  XVtc_SourceSelect src;
  // Fills every byte with 1, so all selects start non-zero and just the two named below are
  // switched off.
  memset(&src, 1, sizeof src);
  src.FieldIdPolSrc = 0;
  src.InterlacedMode = 0;
  XVtc_SetPolarity(&vtc, &p);
  XVtc_SetGenerator(&vtc, &s);
  XVtc_SetSource(&vtc, &src);
  XVtc_EnableGenerator(&vtc);

  const auto reg = [](uint32_t offset) { return read_register(kVtcBase + offset); };
  // Two sizes share a register, the horizontal one in the low half and the vertical one in the
  // high half.
  EXPECT_EQ(reg(vtc::kFrameSize) & 0xFFFF, 1688u);
  EXPECT_EQ(reg(vtc::kFrameSize) >> 16, 1066u);
  EXPECT_EQ(reg(vtc::kActiveSize) & 0xFFFF, 1280u);
  EXPECT_EQ(reg(vtc::kActiveSize) >> 16, 1024u);
  // Here the halves are the start and the end of the sync pulse, the end being where the back
  // porch starts.
  EXPECT_EQ(reg(vtc::kHSync), 1328u | 1440u << 16);
  EXPECT_EQ(reg(vtc::kV0Sync), 1025u | 1028u << 16);
  EXPECT_EQ(reg(vtc::kMode), 1u);
  // Seven polarities in bits 0 to 6; the zero in third place clears bit 2, and 0x7F without it is
  // 0x7B.
  EXPECT_EQ(reg(vtc::kPolarity), 0x7Bu);   // all but FieldIdPol
  EXPECT_EQ(reg(vtc::kSource), 0x3FFFEu);  // all but FieldIdPolSrc and InterlacedMode
  const uint32_t control = reg(vtc::kControl);
  EXPECT_TRUE(control & XVTC_CTL_GE_MASK);
  EXPECT_TRUE(control & XVTC_CTL_RU_MASK);
  // Disabling takes away the generator's enable bit alone.
  XVtc_Disable(&vtc);
  EXPECT_FALSE(reg(vtc::kControl) & XVTC_CTL_GE_MASK);
  EXPECT_TRUE(reg(vtc::kControl) & XVTC_CTL_RU_MASK);
}

// --- Card and camera drivers --------------------------------------------------------

class CardDrivers : public OnTheDevice {};

TEST_F(CardDrivers, TheI2cChainNeedsItsControllerAtTheGivenAddress) {
  // Left uninitialised on purpose of the check below: a failed initialisation has to clear
  // bIsReady itself.
  fmc_iic_t iic;
  char name[] = "\tHDMII-IMAGEON I2C Controller";
  EXPECT_EQ(fmc_iic_axi_init(&iic, name, empty_page()), 0);
  EXPECT_FALSE(iic.bIsReady);
  const UINTPTR base = page(kIicBase);
  ASSERT_NE(fmc_iic_axi_init(&iic, name, base), 0);
  EXPECT_STREQ(iic.szName, name);
  EXPECT_EQ(iic.uBaseAddr_IIC, base);
  EXPECT_EQ(read_register(kIicBase + iic::kControl), 1u);
}

TEST_F(CardDrivers, TheCardRoutesTheBusAndSetsTheTransmitterForTheTiming) {
  fmc_iic_t iic;
  char bus[] = "bus", card_name[] = "\tHDMII-IMAGEON PC Input";
  ASSERT_NE(fmc_iic_axi_init(&iic, bus, page(kIicBase)), 0);
  fmc_imageon_t card;
  ASSERT_NE(fmc_imageon_init(&card, card_name, &iic), 0);
  EXPECT_STREQ(card.szName, card_name);
  fmc_imageon_video_timing_t t = {};
  // Widths this time, not positions. They add up to the totals read back further down: 1280 + 48 +
  // 112 + 248 = 1688 and 1024 + 1 + 3 + 38 = 1066.
  t.HActiveVideo = 1280, t.HFrontPorch = 48, t.HSyncWidth = 112, t.HBackPorch = 248, t.HSyncPolarity = 1;
  t.VActiveVideo = 1024, t.VFrontPorch = 1, t.VSyncWidth = 3, t.VBackPorch = 38, t.VSyncPolarity = 1;
  ASSERT_NE(fmc_imageon_hdmio_init(&card, 1, &t, 1), 0);
  EXPECT_EQ(read_register(kIicBase + iic::kHdmiState),
            iic::kHdmiPowered | iic::kHdmiTimingSet | iic::kHdmiDvi);
  EXPECT_EQ(read_register(kIicBase + iic::kHdmiActiveSize), 1280u | 1024u << 16);
  EXPECT_EQ(read_register(kIicBase + iic::kHdmiFrameSize), 1688u | 1066u << 16);
  // Setting up the output leaves the bus routed to it, so camera parts need the route changed
  // first, as below.
  EXPECT_EQ(read_register(kIicBase + iic::kMuxSelect), static_cast<uint32_t>(FMC_IMAGEON_I2C_SELECT_HDMIO));
  ASSERT_NE(fmc_imageon_iic_mux(&card, FMC_IMAGEON_I2C_SELECT_CAM), 0);
  EXPECT_EQ(read_register(kIicBase + iic::kMuxSelect), 5u);
}

TEST_F(CardDrivers, TheSupplySwitchesAnswerOnlyBehindTheCameraRouteAndCountPowerCycles) {
  fmc_iic_t iic;
  char bus[] = "bus", card_name[] = "card";
  ASSERT_NE(fmc_iic_axi_init(&iic, bus, page(kIicBase)), 0);
  fmc_imageon_t card;
  ASSERT_NE(fmc_imageon_init(&card, card_name, &iic), 0);
  const auto supplies = [] { return read_register(kIicBase + iic::kExpanderOutput) & iic::kSupplyAll; };
  ASSERT_NE(fmc_imageon_iic_mux(&card, FMC_IMAGEON_I2C_SELECT_HDMIO), 0);
  // With the bus on the HDMI output the switch does not answer: the call returns 0 and all
  // supplies stay on.
  EXPECT_EQ(cat9554_vdd18_off(&iic), 0);
  EXPECT_EQ(supplies(), iic::kSupplyAll);

  ASSERT_NE(fmc_imageon_iic_mux(&card, FMC_IMAGEON_I2C_SELECT_CAM), 0);
  // Earlier tests may have cycled the power, so only the increase is checked.
  const uint32_t cycles = read_register(kIicBase + iic::kPowerCycles);
  EXPECT_NE(cat9554_initialize(&iic), 0);
  EXPECT_EQ(read_register(kIicBase + iic::kExpanderConfig), 0u);
  EXPECT_NE(cat9554_vddpix_off(&iic), 0);
  EXPECT_NE(cat9554_vdd33_off(&iic), 0);
  EXPECT_NE(cat9554_vdd18_off(&iic), 0);
  EXPECT_EQ(supplies(), 0u);
  EXPECT_NE(cat9554_vdd18_en(&iic), 0);
  EXPECT_NE(cat9554_vdd33_en(&iic), 0);
  // With two of the three supplies back the cycle is not complete; the count rises only when the
  // last one returns.
  EXPECT_EQ(read_register(kIicBase + iic::kPowerCycles), cycles);
  EXPECT_NE(cat9554_vddpix_en(&iic), 0);
  EXPECT_EQ(supplies(), iic::kSupplyAll);
  EXPECT_EQ(read_register(kIicBase + iic::kPowerCycles), cycles + 1);
}

TEST_F(CardDrivers, TheCameraRecordIsFilledAndBothCoresMustIdentifyThemselves) {
  onsemi_vita_t cam;
  char name[] = "PYTHON-1300-C";
  // Each core is missing once while the other is present, so initialisation has to check both.
  EXPECT_EQ(onsemi_vita_init(&cam, name, empty_page(), page(kReceiverBase)), 0);
  EXPECT_EQ(onsemi_vita_init(&cam, name, page(kSpiBase), empty_page()), 0);
  const UINTPTR spi = page(kSpiBase), rx = page(kReceiverBase);
  ASSERT_EQ(onsemi_vita_init(&cam, name, spi, rx), 1);
  EXPECT_STREQ(cam.szName, "PYTHON-1300-C");
  EXPECT_EQ(cam.uBaseAddr_SPI, spi);
  EXPECT_EQ(cam.uBaseAddr_CAM, rx);
  // The record's starting values, filled in by initialisation; the caller sets none of them here.
  EXPECT_EQ(cam.uManualTap, 25u);
  EXPECT_EQ(cam.uAnalogGain, 0u);
  EXPECT_EQ(cam.uDigitalGain, 128u);
  EXPECT_EQ(cam.uExposureTime, 90u);
}

TEST_F(CardDrivers, TheSensorStepsLeaveTheSensorAndReceiverState) {
  onsemi_vita_t cam;
  char name[] = "PYTHON-1300-C";
  ASSERT_EQ(onsemi_vita_init(&cam, name, page(kSpiBase), page(kReceiverBase)), 1);
  ASSERT_EQ(onsemi_vita_spi_config(&cam, 6), 1);
  EXPECT_EQ(read_register(kSpiBase + spi::kConfig), 6u);
  // Set before the enable step, which passes the tap on to the receiver's register read below.
  cam.uManualTap = 25;
  ASSERT_EQ(onsemi_vita_sensor_initialize(&cam, SENSOR_INIT_DISABLE, 0), 1);
  EXPECT_EQ(read_register(kSpiBase + spi::kSensorState), 0u);
  ASSERT_EQ(onsemi_vita_sensor_initialize(&cam, SENSOR_INIT_ENABLE, 0), 1);
  // An exact comparison: after enabling, the streaming bit must still be off, and only the
  // stream-on step sets it.
  EXPECT_EQ(read_register(kSpiBase + spi::kSensorState), spi::kSensorOutOfReset | spi::kSensorEnabled);
  EXPECT_EQ(read_register(kReceiverBase + receiver::kStatus), receiver::kStatusAligned);
  EXPECT_EQ(read_register(kReceiverBase + receiver::kControl), receiver::kControlDecoderEnabled);
  EXPECT_EQ(read_register(kReceiverBase + receiver::kManualTap), 25u);
  EXPECT_EQ(read_register(kReceiverBase + receiver::kActivePixels), 1280u);
  EXPECT_EQ(read_register(kReceiverBase + receiver::kActiveLines), 1024u);
  ASSERT_EQ(onsemi_vita_sensor_initialize(&cam, SENSOR_INIT_STREAMON, 0), 1);
  EXPECT_TRUE(read_register(kSpiBase + spi::kSensorState) & spi::kSensorStreaming);
  EXPECT_EQ(onsemi_vita_sensor_cds(&cam, 0), 1);
  EXPECT_EQ(read_register(kSpiBase + spi::kCdsWrites), 104u);
  // A step number the driver does not know is refused with 0.
  EXPECT_EQ(onsemi_vita_sensor_initialize(&cam, 102, 0), 0);
}

}  // namespace
