// The camera module's I/O expander, behind the card's multiplexer: it answers only
// while the multiplexer routes the bus to the camera.
#include "cat9554.h"

#include "board_registers.h"
#include "fmc_imageon.h"
#include "xil_io.h"

using namespace board;

namespace {

bool reachable(const fmc_iic_t *bus) {
  return bus && bus->bIsReady && Xil_In32(bus->uBaseAddr_IIC + iic::kMuxSelect) == FMC_IMAGEON_I2C_SELECT_CAM;
}

int switch_supply(fmc_iic_t *bus, u32 supply, bool on) {
  if (!reachable(bus)) return 0;
  const UINTPTR base = bus->uBaseAddr_IIC;
  const u32 before = Xil_In32(base + iic::kExpanderOutput);
  const u32 after = on ? before | supply : before & ~supply;
  Xil_Out32(base + iic::kExpanderOutput, after);
  // A power cycle is complete when the last rail comes back.
  if ((before & iic::kSupplyAll) != iic::kSupplyAll && (after & iic::kSupplyAll) == iic::kSupplyAll)
    Xil_Out32(base + iic::kPowerCycles, Xil_In32(base + iic::kPowerCycles) + 1);
  return 1;
}

}  // namespace

extern "C" {

int cat9554_initialize(fmc_iic_t *pIIC) {
  if (!reachable(pIIC)) return 0;
  Xil_Out32(pIIC->uBaseAddr_IIC + iic::kExpanderConfig, 0);
  return 1;
}

int cat9554_vddpix_off(fmc_iic_t *pIIC) { return switch_supply(pIIC, iic::kSupplyVddPix, false); }
int cat9554_vdd33_off(fmc_iic_t *pIIC) { return switch_supply(pIIC, iic::kSupplyVdd33, false); }
int cat9554_vdd18_off(fmc_iic_t *pIIC) { return switch_supply(pIIC, iic::kSupplyVdd18, false); }
int cat9554_vdd18_en(fmc_iic_t *pIIC) { return switch_supply(pIIC, iic::kSupplyVdd18, true); }
int cat9554_vdd33_en(fmc_iic_t *pIIC) { return switch_supply(pIIC, iic::kSupplyVdd33, true); }
int cat9554_vddpix_en(fmc_iic_t *pIIC) { return switch_supply(pIIC, iic::kSupplyVddPix, true); }

}  // extern "C"
