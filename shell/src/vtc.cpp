// Video timing table and the timing controller's generator set-up.
#include "vtc.h"

#include "xil_io.h"

vtc_t vtc;

const struct_timing_t vtc_resolutions[VTC_RES_CNT] = {
    // name, V active, front porch, sync, back porch, sync pol., blank pol.,
    //       H active, front porch, sync, back porch, sync pol., blank pol., pixel clock
    {"1920x1080p60", 1080, 3, 5, 37, 1, 1, 1920, 88, 44, 148, 1, 1, 148.5f},
    {"1920x1200p50", 1200, 3, 6, 26, 0, 1, 1920, 49, 32, 79, 0, 1, 128.44f},
    {"1600x1200p50", 1200, 1, 3, 46, 1, 1, 1600, 64, 192, 304, 1, 1, 135.0f},
    {"1680x1050p60", 1050, 3, 6, 21, 0, 1, 1680, 48, 32, 80, 0, 1, 119.23f},
    {"1280x1024p60", 1024, 1, 3, 38, 1, 1, 1280, 48, 112, 248, 1, 1, 108.0f},
    {"1280x720p60", 720, 4, 5, 21, 1, 1, 1280, 110, 40, 220, 1, 1, 74.25f},
    {"1024x768p60", 768, 3, 6, 29, 0, 1, 1024, 24, 136, 160, 0, 1, 65.0f},
    {"800x600p60", 600, 1, 4, 23, 1, 1, 800, 40, 128, 88, 1, 1, 40.0f},
    {"640x480p60", 480, 2, 18, 25, 0, 1, 640, 8, 96, 56, 0, 1, 25.19f},
    {"600x800p60", 800, 1, 4, 24, 1, 1, 600, 40, 128, 37, 1, 1, 40.0f},
};

void fill_vtc_timing(vtc_t *vtc) {
  const struct_timing_t &r = vtc_resolutions[vtc->timing_sel];

  // The generator's registers are 16 bits wide: every sum is taken in 16 bits.
  XVtc_Signal &s = vtc->SignalCfg;
  s = XVtc_Signal{};
  s.OriginMode = 1;
  s.HActiveStart = 0;
  s.HFrontPorchStart = (u16)r.HActiveVideo;
  s.HSyncStart = (u16)(s.HFrontPorchStart + r.HFrontPorch);
  s.HBackPorchStart = (u16)(s.HSyncStart + r.HSyncWidth);
  s.HTotal = (u16)(s.HBackPorchStart + r.HBackPorch);
  s.V0ActiveStart = 0;
  s.V0FrontPorchStart = (u16)r.VActiveVideo;
  s.V0SyncStart = (u16)(s.V0FrontPorchStart + r.VFrontPorch);
  s.V0BackPorchStart = (u16)(s.V0SyncStart + r.VSyncWidth);
  s.V0Total = (u16)(s.V0BackPorchStart + r.VBackPorch);
  s.V0ChromaStart = 0;

  XVtc_Polarity &p = vtc->Polarity;
  p.ActiveChromaPol = 1;
  p.ActiveVideoPol = 1;
  p.FieldIdPol = 0;
  p.VBlankPol = (u8)r.VBlankPolarity;
  p.VSyncPol = (u8)r.VSyncPolarity;
  p.HBlankPol = (u8)r.HBlankPolarity;
  p.HSyncPol = (u8)r.HSyncPolarity;

  XVtc_SourceSelect &src = vtc->SourceSelect;
  src.FieldIdPolSrc = 0;
  src.ActiveChromaPolSrc = 1;
  src.ActiveVideoPolSrc = 1;
  src.HSyncPolSrc = 1;
  src.VSyncPolSrc = 1;
  src.HBlankPolSrc = 1;
  src.VBlankPolSrc = 1;
  src.VChromaSrc = 1;
  src.VActiveSrc = 1;
  src.VBackPorchSrc = 1;
  src.VSyncSrc = 1;
  src.VFrontPorchSrc = 1;
  src.VTotalSrc = 1;
  src.HActiveSrc = 1;
  src.HBackPorchSrc = 1;
  src.HSyncSrc = 1;
  src.HFrontPorchSrc = 1;
  src.HTotalSrc = 1;
  src.InterlacedMode = 0;
}

void set_vtc_timing(vtc_t *vtc) {
  // Register update enable first, so the values loaded below take effect together.
  const UINTPTR ctl = vtc->Vtc.Config.BaseAddress + XVTC_CTL_OFFSET;
  Xil_Out32(ctl, Xil_In32(ctl) | XVTC_CTL_RU_MASK);

  XVtc_SetPolarity(&vtc->Vtc, &vtc->Polarity);
  XVtc_SetGenerator(&vtc->Vtc, &vtc->SignalCfg);
  XVtc_SetSource(&vtc->Vtc, &vtc->SourceSelect);
  XVtc_EnableGenerator(&vtc->Vtc);
}
