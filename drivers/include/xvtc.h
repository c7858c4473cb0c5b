// Video timing controller driver interface as the programs use it.
#ifndef XVTC_H
#define XVTC_H

#include "xil_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// A byte offset from the core's base address; the masks are single bits of this one register and
// combine by OR.
#define XVTC_CTL_OFFSET 0x000
#define XVTC_CTL_SW_MASK 0x00000001 /* core enable */
#define XVTC_CTL_RU_MASK 0x00000002 /* register update enable */
#define XVTC_CTL_GE_MASK 0x00000004 /* generator enable */

typedef struct {
  u16 DeviceId;
  UINTPTR BaseAddress;
} XVtc_Config;

typedef struct {
  XVtc_Config Config;
  u32 IsReady;
} XVtc;

// Start positions, not widths: each is the sum of the intervals before it. With 1280 active pixels
// from 0 and a front porch of 48, HFrontPorchStart is 1280 and HSyncStart 1328.
typedef struct {
  u16 OriginMode;
  u16 HActiveStart;
  u16 HFrontPorchStart;
  u16 HSyncStart;
  u16 HBackPorchStart;
  u16 HTotal;
  u16 V0ActiveStart;
  u16 V0FrontPorchStart;
  u16 V0SyncStart;
  u16 V0BackPorchStart;
  u16 V0Total;
  u16 V0ChromaStart;
  u16 V1ActiveStart;
  u16 V1FrontPorchStart;
  u16 V1SyncStart;
  u16 V1BackPorchStart;
  u16 V1Total;
  u16 V1ChromaStart;
  u8 Interlaced;
} XVtc_Signal;

typedef struct {
  u8 ActiveChromaPol;
  u8 ActiveVideoPol;
  u8 FieldIdPol;
  u8 VBlankPol;
  u8 VSyncPol;
  u8 HBlankPol;
  u8 HSyncPol;
} XVtc_Polarity;

// In the Src fields 1 selects the generator and 0 the detector, so a zeroed struct selects the
// detector. Polarity fields are ordered differently from XVtc_Polarity.
typedef struct {
  u8 FieldIdPolSrc;
  u8 ActiveChromaPolSrc;
  u8 ActiveVideoPolSrc;
  u8 HSyncPolSrc;
  u8 VSyncPolSrc;
  u8 HBlankPolSrc;
  u8 VBlankPolSrc;
  u8 VChromaSrc;
  u8 VActiveSrc;
  u8 VBackPorchSrc;
  u8 VSyncSrc;
  u8 VFrontPorchSrc;
  u8 VTotalSrc;
  u8 HActiveSrc;
  u8 HBackPorchSrc;
  u8 HSyncSrc;
  u8 HFrontPorchSrc;
  u8 HTotalSrc;
  u8 InterlacedMode;
} XVtc_SourceSelect;

XVtc_Config *XVtc_LookupConfig(u16 DeviceId);
// Success is XST_SUCCESS, 0, where the card drivers return nonzero; the calls below need the
// instance this sets up.
int XVtc_CfgInitialize(XVtc *InstancePtr, XVtc_Config *CfgPtr, UINTPTR EffectiveAddr);
void XVtc_Disable(XVtc *InstancePtr);
void XVtc_EnableGenerator(XVtc *InstancePtr);
void XVtc_SetPolarity(XVtc *InstancePtr, XVtc_Polarity *PolarityPtr);
void XVtc_SetGenerator(XVtc *InstancePtr, XVtc_Signal *SignalCfgPtr);
void XVtc_SetSource(XVtc *InstancePtr, XVtc_SourceSelect *SourcePtr);

#ifdef __cplusplus
}
#endif

#endif
