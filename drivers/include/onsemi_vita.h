// PYTHON-1300 sensor (through its SPI controller) and the VITA receiver core.
#ifndef ONSEMI_VITA_H
#define ONSEMI_VITA_H

#include "xil_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SENSOR_INIT_DISABLE 100
#define SENSOR_INIT_ENABLE 101
#define SENSOR_INIT_STREAMON 103
#define SENSOR_INIT_STREAMOFF 104

typedef struct struct_onsemi_vita_t {
  u32 uVersion;
  char szName[32];
  UINTPTR uBaseAddr_SPI;
  UINTPTR uBaseAddr_CAM;
  u32 uManualTap;
  u32 uAnalogGain;
  u32 uDigitalGain;
  u32 uExposureTime;
} onsemi_vita_t;

// Exactly 1 when both cores identify themselves.
int onsemi_vita_init(onsemi_vita_t *pContext, char szName[], UINTPTR uBaseAddr_SPI, UINTPTR uBaseAddr_CAM);
int onsemi_vita_spi_config(onsemi_vita_t *pContext, u32 uConfig);
// 1: sensor enabled (101) or streaming (103); 0 when absent or not aligned in time.
int onsemi_vita_sensor_initialize(onsemi_vita_t *pContext, int initType, int bVerbose);
int onsemi_vita_sensor_cds(onsemi_vita_t *pContext, int bVerbose);

#ifdef __cplusplus
}
#endif

#endif
