/*
 * Follows a video timing from its row in vtc_resolutions to the timing generator's registers.
 * timing_sel picks the row, fill_vtc_timing turns it into the driver's signal, polarity and source
 * structures, and set_vtc_timing loads those into the core, so the calls must come in that order.
 * fill_hdmio_timing takes a row directly and keeps its widths, where the generator needs running
 * positions. Only the last test needs the board model.
 */
#include "vtc.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "board_registers.h"
#include "fmc_imageon_hdmi_framebuffer.h"
#include "map.h"
#include "memory_device.h"
#include "xil_io.h"
#include "xparameters.h"

namespace {

TEST(FillVtcTiming, Row1280x1024GivesA1688By1066GeneratorFrame) {
  vtc_t v{};
  v.timing_sel = VTC_1280x1024p60;
  fill_vtc_timing(&v);
  const XVtc_Signal &s = v.SignalCfg;

  EXPECT_EQ(s.OriginMode, 1);
  EXPECT_EQ(s.HActiveStart, 0);
  // Each position is the previous one plus a width: 1280 + 48 = 1328, + 112 = 1440, + 248 = 1688,
  // the full line.
  EXPECT_EQ(s.HFrontPorchStart, 1280);
  EXPECT_EQ(s.HSyncStart, 1328);
  EXPECT_EQ(s.HBackPorchStart, 1440);
  EXPECT_EQ(s.HTotal, 1688);
  EXPECT_EQ(s.V0ActiveStart, 0);
  // The vertical positions add up the same way in lines: 1024 + 1 = 1025, + 3 = 1028, + 38 = 1066.
  EXPECT_EQ(s.V0FrontPorchStart, 1024);
  EXPECT_EQ(s.V0SyncStart, 1025);
  EXPECT_EQ(s.V0BackPorchStart, 1028);
  EXPECT_EQ(s.V0Total, 1066);
  EXPECT_EQ(s.V0ChromaStart, 0);
  // The picture is progressive, so the second field stays at zero.
  EXPECT_EQ(s.V1Total, 0);
  EXPECT_EQ(s.Interlaced, 0);
}

TEST(FillVtcTiming, PolaritiesComeFromTheRowAndEverySourceButFieldIdIsSet) {
  struct Case {
    u8 row;
    // Sync polarities differ between the rows, while both blanking polarities are 1 in all three.
    u8 hsync, hblank, vsync, vblank;
  } cases[] = {
      {VTC_1280x1024p60, 1, 1, 1, 1},
      {VTC_1920x1200p50, 0, 1, 0, 1},
      {VTC_640x480p60, 0, 1, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(vtc_resolutions[c.row].pName);
    vtc_t v{};
    v.timing_sel = c.row;
    fill_vtc_timing(&v);
    const XVtc_Polarity &p = v.Polarity;
    EXPECT_EQ(p.ActiveChromaPol, 1);
    EXPECT_EQ(p.ActiveVideoPol, 1);
    EXPECT_EQ(p.FieldIdPol, 0);
    EXPECT_EQ(p.HSyncPol, c.hsync);
    EXPECT_EQ(p.HBlankPol, c.hblank);
    EXPECT_EQ(p.VSyncPol, c.vsync);
    EXPECT_EQ(p.VBlankPol, c.vblank);

    const XVtc_SourceSelect &src = v.SourceSelect;
    EXPECT_EQ(src.FieldIdPolSrc, 0);
    EXPECT_EQ(src.InterlacedMode, 0);
    for (u8 set : {src.ActiveChromaPolSrc, src.ActiveVideoPolSrc, src.HSyncPolSrc, src.VSyncPolSrc,
                   src.HBlankPolSrc, src.VBlankPolSrc, src.VChromaSrc, src.VActiveSrc, src.VBackPorchSrc,
                   src.VSyncSrc, src.VFrontPorchSrc, src.VTotalSrc, src.HActiveSrc, src.HBackPorchSrc,
                   src.HSyncSrc, src.HFrontPorchSrc, src.HTotalSrc})
      EXPECT_EQ(set, 1);
  }
}

TEST(FillHdmioTiming, DviOutputWithTheRowsSizes) {
  fmc_imageon_video_timing_t t;
  // Non-zero values are put in first, so the zeros checked below prove that fill_hdmio_timing
  // writes these fields itself.
  t.tmds_freq = 5.0f;
  t.ColorDepth = 7;
  fill_hdmio_timing(&t, &vtc_resolutions[VTC_1280x1024p60]);
  EXPECT_EQ(t.IsHDMI, 0u);
  EXPECT_EQ(t.IsEncrypted, 0u);
  EXPECT_EQ(t.IsInterlaced, 0u);
  EXPECT_EQ(t.ColorDepth, 0u);
  EXPECT_EQ(t.tmds_freq, 0.0f);
  EXPECT_EQ(t.HActiveVideo, 1280u);
  // These are widths, not positions: 48 is the distance from 1280 to 1328 in the generator's
  // numbers.
  EXPECT_EQ(t.HFrontPorch, 48u);
  EXPECT_EQ(t.HSyncWidth, 112u);
  EXPECT_EQ(t.HBackPorch, 248u);
  EXPECT_EQ(t.HSyncPolarity, 1u);
  EXPECT_EQ(t.VActiveVideo, 1024u);
  EXPECT_EQ(t.VFrontPorch, 1u);
  EXPECT_EQ(t.VSyncWidth, 3u);
  EXPECT_EQ(t.VBackPorch, 38u);
  EXPECT_EQ(t.VSyncPolarity, 1u);
}

TEST(SetVtcTiming, LoadsTheGeneratorWithRegisterUpdateOnAndStartsIt) {
  namespace reg = board::vtc;
  const int memfd = open(MEMORY_DEVICE_PATH, O_RDWR | O_SYNC);
  ASSERT_GE(memfd, 0);
  mem_map_t window{};
  testing::internal::CaptureStdout();
  const unsigned failed = map(memfd, XPAR_VTC_BASEADDR, &window);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(failed, 0u);
  const UINTPTR base = reinterpret_cast<UINTPTR>(window.dev_base);

  vtc_t v{};
  // Works on a copy of the driver's table entry, so that the base address can be replaced by the
  // mapped one.
  XVtc_Config config = *XVtc_LookupConfig(XPAR_VTC_DEVICE_ID);
  config.BaseAddress = base;
  ASSERT_EQ(XVtc_CfgInitialize(&v.Vtc, &config, base), XST_SUCCESS);
  // The core is disabled before loading, and set_vtc_timing is expected to leave the generator
  // enabled.
  XVtc_Disable(&v.Vtc);
  v.timing_sel = VTC_1280x1024p60;
  fill_vtc_timing(&v);
  set_vtc_timing(&v);

  const u32 control = Xil_In32(base + reg::kControl);
  // With register update on, the core takes over the newly written timing values.
  EXPECT_TRUE(control & XVTC_CTL_RU_MASK);
  EXPECT_TRUE(control & XVTC_CTL_GE_MASK);
  // Horizontal values sit in the low 16 bits and vertical ones in the high 16; the shift binds
  // tighter than the or.
  EXPECT_EQ(Xil_In32(base + reg::kFrameSize), 1688u | 1066u << 16);
  EXPECT_EQ(Xil_In32(base + reg::kActiveSize), 1280u | 1024u << 16);
  // A sync register packs start and end along one axis: the pulse ends where the back porch
  // starts, at 1440.
  EXPECT_EQ(Xil_In32(base + reg::kHSync), 1328u | 1440u << 16);
  EXPECT_EQ(Xil_In32(base + reg::kV0Sync), 1025u | 1028u << 16);
  // One bit per field in field order: all polarities but the field id's.
  EXPECT_EQ(Xil_In32(base + reg::kPolarity), 0x7Bu);
  // Every source but the field id polarity's and the interlaced mode.
  EXPECT_EQ(Xil_In32(base + reg::kSource), 0x3FFFEu);
  close(memfd);
}

}  // namespace
