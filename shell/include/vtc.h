// Video timing table and the timing controller's generator set-up.
#ifndef VTC_H
#define VTC_H

#include "xil_types.h"
#include "xvtc.h"

// Rows of vtc_resolutions.
#define VTC_1920x1080p60 0
#define VTC_1920x1200p50 1
#define VTC_1600x1200p50 2
#define VTC_1680x1050p60 3
#define VTC_1280x1024p60 4
#define VTC_1280x720p60 5
#define VTC_1024x768p60 6
#define VTC_800x600p60 7
#define VTC_640x480p60 8
#define VTC_600x800p60 9
#define VTC_RES_CNT 10
#define VTC_SEL_NONE 255

// One video timing; sizes in lines and pixels.
typedef struct {
  const char *pName;
  u32 VActiveVideo;
  u32 VFrontPorch;
  u32 VSyncWidth;
  u32 VBackPorch;
  u32 VSyncPolarity;
  u32 VBlankPolarity;
  u32 HActiveVideo;
  u32 HFrontPorch;
  u32 HSyncWidth;
  u32 HBackPorch;
  u32 HSyncPolarity;
  u32 HBlankPolarity;
  float PClk;  // MHz
} struct_timing_t;

extern const struct_timing_t vtc_resolutions[VTC_RES_CNT];

typedef struct {
  XVtc Vtc;
  XVtc_Config *VtcCfgPtr;
  XVtc_Signal SignalCfg;
  XVtc_Polarity Polarity;
  XVtc_SourceSelect SourceSelect;
  u32 locked;
  u8 timing_sel;  // row of vtc_resolutions
} vtc_t;

extern vtc_t vtc;

// Fills the generator timing, polarities and sources from row vtc->timing_sel.
void fill_vtc_timing(vtc_t *vtc);
// Loads them into the timing controller and starts its generator.
void set_vtc_timing(vtc_t *vtc);

#endif
