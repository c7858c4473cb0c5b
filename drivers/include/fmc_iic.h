// FMC-IMAGEON I2C chain over the card's AXI IIC controller.
// Card drivers return nonzero for success.
#ifndef FMC_IIC_H
#define FMC_IIC_H

#include "xil_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct fmc_iic_t {
  char szName[32];
  UINTPTR uBaseAddr_IIC;
  u32 bIsReady;
} fmc_iic_t;

int fmc_iic_axi_init(fmc_iic_t *pIIC, char szName[], UINTPTR CoreAddress);

#ifdef __cplusplus
}
#endif

#endif
