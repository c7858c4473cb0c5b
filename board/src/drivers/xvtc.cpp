// Video timing controller stand-in: the generator's timing, polarity and source
// selection are loaded into the core's registers through its BaseAddress.
#include "xvtc.h"

#include "board_registers.h"
#include "model_hooks.h"
#include "xil_io.h"

namespace {

using namespace board;

// ready() compares the whole word, so an IsReady that is merely non-zero does not pass.
constexpr u32 kComponentReady = 0x11111111;

XVtc_Config g_config_table[] = {
    {0, kVtcBase},
};

bool ready(const XVtc *vtc) { return vtc && vtc->IsReady == kComponentReady; }
u32 in(const XVtc *vtc, u32 offset) { return Xil_In32(vtc->Config.BaseAddress + offset); }
void out(const XVtc *vtc, u32 offset, u32 value) { Xil_Out32(vtc->Config.BaseAddress + offset, value); }
// Two 16-bit values in one register: pair(1280, 1024) is 0x04000500. Higher bits are cut off, so
// 65536 would be stored as 0.
u32 pair(u32 low, u32 high) { return (low & 0xFFFF) | (high & 0xFFFF) << 16; }

// Packs one bit per field, the first field in bit 0.
template <size_t N>
u32 bits(const u8 (&fields)[N]) {
  // Any non-zero field counts as one: {1, 0, 2} gives binary 101, or 5. The shift limits an array
  // to 32 fields.
  u32 v = 0;
  for (size_t i = 0; i < N; i++)
    if (fields[i]) v |= 1u << i;
  return v;
}

}  // namespace

extern "C" {

XVtc_Config *XVtc_LookupConfig(u16 DeviceId) {
  if (fault_active(Fault::vtc_config)) return nullptr;
  for (XVtc_Config &c : g_config_table)
    if (c.DeviceId == DeviceId) return &c;
  return nullptr;
}

// The table entry is copied, so putting the effective address into the instance leaves the table
// alone. Readiness is cleared first and set last: after a failed probe the calls below do nothing.
int XVtc_CfgInitialize(XVtc *InstancePtr, XVtc_Config *CfgPtr, UINTPTR EffectiveAddr) {
  if (!InstancePtr || !CfgPtr || !EffectiveAddr) return XST_INVALID_PARAM;
  InstancePtr->IsReady = 0;
  if (Xil_In32(EffectiveAddr + vtc::kVersion) == 0) return XST_DEVICE_NOT_FOUND;
  InstancePtr->Config = *CfgPtr;
  InstancePtr->Config.BaseAddress = EffectiveAddr;
  InstancePtr->IsReady = kComponentReady;
  return XST_SUCCESS;
}

// Clears only the two enable bits. The timing, polarity and source registers keep their values, so
// XVtc_EnableGenerator() can resume without loading them again.
void XVtc_Disable(XVtc *InstancePtr) {
  if (!ready(InstancePtr)) return;
  out(InstancePtr, vtc::kControl, in(InstancePtr, vtc::kControl) & ~(XVTC_CTL_SW_MASK | XVTC_CTL_GE_MASK));
}

void XVtc_EnableGenerator(XVtc *InstancePtr) {
  if (!ready(InstancePtr)) return;
  out(InstancePtr, vtc::kControl, in(InstancePtr, vtc::kControl) | XVTC_CTL_SW_MASK | XVTC_CTL_GE_MASK);
}

void XVtc_SetPolarity(XVtc *InstancePtr, XVtc_Polarity *PolarityPtr) {
  if (!ready(InstancePtr) || !PolarityPtr) return;
  const XVtc_Polarity &p = *PolarityPtr;
  // The order here fixes the bit positions, from ActiveChromaPol in bit 0 to HSyncPol in bit 6.
  // Reordering the list would change what the register means.
  const u8 fields[] = {p.ActiveChromaPol, p.ActiveVideoPol, p.FieldIdPol, p.VBlankPol,
                       p.VSyncPol,        p.HBlankPol,      p.HSyncPol};
  out(InstancePtr, vtc::kPolarity, bits(fields));
}

// Loads the timing without touching the control register, so a generator that is already enabled
// stays enabled while the registers change one by one.
void XVtc_SetGenerator(XVtc *InstancePtr, XVtc_Signal *SignalCfgPtr) {
  if (!ready(InstancePtr) || !SignalCfgPtr) return;
  const XVtc_Signal &s = *SignalCfgPtr;
  // The active size is derived: a line active from 0 with its front porch starting at 1280 is 1280
  // pixels wide, and lines work the same way. Field 0 alone gives the height.
  out(InstancePtr, vtc::kActiveSize,
      pair(static_cast<u32>(s.HFrontPorchStart - s.HActiveStart),
           static_cast<u32>(s.V0FrontPorchStart - s.V0ActiveStart)));
  out(InstancePtr, vtc::kFrameSize, pair(s.HTotal, s.V0Total));
  out(InstancePtr, vtc::kHActive, pair(s.HActiveStart, s.HFrontPorchStart));
  out(InstancePtr, vtc::kHSync, pair(s.HSyncStart, s.HBackPorchStart));
  out(InstancePtr, vtc::kV0Active, pair(s.V0ActiveStart, s.V0FrontPorchStart));
  out(InstancePtr, vtc::kV0Sync, pair(s.V0SyncStart, s.V0BackPorchStart));
  out(InstancePtr, vtc::kV0Chroma, s.V0ChromaStart);
  out(InstancePtr, vtc::kV1Active, pair(s.V1ActiveStart, s.V1FrontPorchStart));
  out(InstancePtr, vtc::kV1Sync, pair(s.V1SyncStart, s.V1BackPorchStart));
  // Field 1's total shares its register with that field's chroma start, whereas field 0's total
  // went in with the line length above.
  out(InstancePtr, vtc::kV1Total, pair(s.V1Total, s.V1ChromaStart));
  // The origin mode keeps to the low byte and the interlace flag starts at bit 8: mode 1 with
  // interlacing gives 0x101.
  out(InstancePtr, vtc::kMode, (s.OriginMode & 0xFFu) | static_cast<u32>(s.Interlaced) << 8);
}

void XVtc_SetSource(XVtc *InstancePtr, XVtc_SourceSelect *SourcePtr) {
  if (!ready(InstancePtr) || !SourcePtr) return;
  const XVtc_SourceSelect &s = *SourcePtr;
  // Again the order sets the bits, and it differs from the polarity list: FieldIdPolSrc is bit 0
  // here, HTotalSrc bit 17 and InterlacedMode bit 18.
  const u8 fields[] = {s.FieldIdPolSrc,  s.ActiveChromaPolSrc, s.ActiveVideoPolSrc, s.HSyncPolSrc,
                       s.VSyncPolSrc,    s.HBlankPolSrc,       s.VBlankPolSrc,      s.VChromaSrc,
                       s.VActiveSrc,     s.VBackPorchSrc,      s.VSyncSrc,          s.VFrontPorchSrc,
                       s.VTotalSrc,      s.HActiveSrc,         s.HBackPorchSrc,     s.HSyncSrc,
                       s.HFrontPorchSrc, s.HTotalSrc,          s.InterlacedMode};
  // The register is replaced whole, so a field left at zero clears its bit, and callers must fill
  // in every selection they want kept.
  out(InstancePtr, vtc::kSource, bits(fields));
}

}  // extern "C"
