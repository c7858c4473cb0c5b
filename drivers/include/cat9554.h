// CAT9554 I/O expander of the camera module: its supply switches.
// Card drivers return nonzero for success.
#ifndef CAT9554_H
#define CAT9554_H

#include "fmc_iic.h"

#ifdef __cplusplus
extern "C" {
#endif

int cat9554_initialize(fmc_iic_t *pIIC);
int cat9554_vddpix_off(fmc_iic_t *pIIC);
int cat9554_vdd33_off(fmc_iic_t *pIIC);
int cat9554_vdd18_off(fmc_iic_t *pIIC);
int cat9554_vdd18_en(fmc_iic_t *pIIC);
int cat9554_vdd33_en(fmc_iic_t *pIIC);
int cat9554_vddpix_en(fmc_iic_t *pIIC);

#ifdef __cplusplus
}
#endif

#endif
