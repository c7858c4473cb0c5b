// The FMC-IMAGEON card: I2C multiplexer and HDMI transmitter, set up over the I2C chain.
// What each device is left holding is recorded in the controller's page.
#include "fmc_imageon.h"

#include <string.h>

#include "board_registers.h"
#include "model_hooks.h"
#include "xil_io.h"

using namespace board;

namespace {

// How long the transmitter set-up waits for a monitor's hot-plug signal.
constexpr int kHotPlugPolls = 100;
// The set-up gives up on the hundredth poll that finds no signal, before waiting again, so the
// longest wait is 99 pauses of 1 ms, or 99 ms.
constexpr long kHotPlugPollNs = 1000000;

bool bus_ready(const fmc_imageon_t *card) { return card && card->pIIC && card->pIIC->bIsReady; }
UINTPTR bus(const fmc_imageon_t *card) { return card->pIIC->uBaseAddr_IIC; }

}  // namespace

extern "C" {

// The bus pointer is stored before it is tested, because bus_ready() looks at it through the
// context. The multiplexer starts with selection 0, matching the uMuxSelect the memset left.
int fmc_imageon_init(fmc_imageon_t *pContext, char szName[], fmc_iic_t *pIIC) {
  if (!pContext) return 0;
  memset(pContext, 0, sizeof *pContext);
  if (szName) strncpy(pContext->szName, szName, sizeof pContext->szName - 1);
  pContext->pIIC = pIIC;
  if (!bus_ready(pContext) || !Xil_In32(bus(pContext) + iic::kMuxPresent)) return 0;
  Xil_Out32(bus(pContext) + iic::kMuxSelect, 0);
  return 1;
}

// Selections run from 0 to 7. The camera's expander calls compare this register with the camera's
// selection, so they fail unless it was selected last.
int fmc_imageon_iic_mux(fmc_imageon_t *pContext, u8 MuxSelect) {
  if (!bus_ready(pContext) || MuxSelect > 7) return 0;
  Xil_Out32(bus(pContext) + iic::kMuxSelect, MuxSelect);
  pContext->uMuxSelect = MuxSelect;
  return 1;
}

// Leaves the multiplexer on the transmitter, even when the hot-plug wait fails, so the camera must
// be selected again before its expander is used.
int fmc_imageon_hdmio_init(fmc_imageon_t *pContext, int bEnable, fmc_imageon_video_timing_t *pTiming,
                           int waitHPD) {
  if (!bus_ready(pContext) || !pTiming) return 0;
  if (!fmc_imageon_iic_mux(pContext, FMC_IMAGEON_I2C_SELECT_HDMIO)) return 0;
  const UINTPTR base = bus(pContext);
  if (waitHPD) {
    int polls = 0;
    while (!Xil_In32(base + iic::kHotPlug)) {
      if (++polls >= kHotPlugPolls) return 0;
      board_wait(kHotPlugPollNs);
    }
  }
  if (!bEnable) {
    Xil_Out32(base + iic::kHdmiState, 0);
    return 1;
  }
  const fmc_imageon_video_timing_t &t = *pTiming;
  const u32 total_pixels = t.HActiveVideo + t.HFrontPorch + t.HSyncWidth + t.HBackPorch;
  const u32 total_lines = t.VActiveVideo + t.VFrontPorch + t.VSyncWidth + t.VBackPorch;
  // Width goes in the low half and height in the high half: 1280 by 1024 gives 0x04000500.
  Xil_Out32(base + iic::kHdmiActiveSize, (t.HActiveVideo & 0xFFFF) | (t.VActiveVideo & 0xFFFF) << 16);
  Xil_Out32(base + iic::kHdmiFrameSize, (total_pixels & 0xFFFF) | (total_lines & 0xFFFF) << 16);
  Xil_Out32(base + iic::kHdmiPolarity, (t.HSyncPolarity & 1) | (t.VSyncPolarity & 1) << 1);
  // Written after the sizes and polarity, so the timing-set flag appears only once they are in
  // place.
  Xil_Out32(base + iic::kHdmiState, iic::kHdmiPowered | iic::kHdmiTimingSet | (t.IsHDMI ? 0 : iic::kHdmiDvi));
  return 1;
}

}  // extern "C"
