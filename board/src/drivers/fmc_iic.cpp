// The card's I2C chain over its AXI IIC controller.
#include "fmc_iic.h"

#include <string.h>

#include "board_registers.h"
#include "xil_io.h"

using namespace board;

extern "C" {

int fmc_iic_axi_init(fmc_iic_t *pIIC, char szName[], UINTPTR CoreAddress) {
  if (!pIIC) return 0;
  memset(pIIC, 0, sizeof *pIIC);
  if (szName) strncpy(pIIC->szName, szName, sizeof pIIC->szName - 1);
  pIIC->uBaseAddr_IIC = CoreAddress;
  if (!CoreAddress) return 0;
  // An idle controller reports both FIFOs empty and the bus free; anything else is
  // no controller at this address.
  if ((Xil_In32(CoreAddress + iic::kStatus) & iic::kStatusIdle) != iic::kStatusIdle) return 0;
  Xil_Out32(CoreAddress + iic::kSoftReset, iic::kSoftResetKey);
  Xil_Out32(CoreAddress + iic::kControl, 1);
  pIIC->bIsReady = 1;
  return 1;
}

}  // extern "C"
