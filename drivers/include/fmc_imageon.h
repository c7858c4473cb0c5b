// FMC-IMAGEON card: I2C multiplexer, I/O expander and the HDMI transmitter.
// Card drivers return nonzero for success.
#ifndef FMC_IMAGEON_H
#define FMC_IMAGEON_H

#include "fmc_iic.h"
#include "xil_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FMC_IMAGEON_I2C_SELECT_HDMII 1
#define FMC_IMAGEON_I2C_SELECT_HDMIO 2
#define FMC_IMAGEON_I2C_SELECT_CAM 5

typedef struct fmc_imageon_t {
  char szName[32];
  fmc_iic_t *pIIC;
  u32 bVerbose;
  u8 uMuxSelect;
} fmc_imageon_t;

typedef struct fmc_imageon_video_timing_t {
  u32 IsHDMI;
  u32 IsEncrypted;
  u32 IsInterlaced;
  u32 ColorDepth;
  u32 HActiveVideo;
  u32 HFrontPorch;
  u32 HSyncWidth;
  u32 HBackPorch;
  u32 HSyncPolarity;
  u32 VActiveVideo;
  u32 VFrontPorch;
  u32 VSyncWidth;
  u32 VBackPorch;
  u32 VSyncPolarity;
  float tmds_freq;
} fmc_imageon_video_timing_t;

int fmc_imageon_init(fmc_imageon_t *pContext, char szName[], fmc_iic_t *pIIC);
int fmc_imageon_iic_mux(fmc_imageon_t *pContext, u8 MuxSelect);
// Sets up the ADV7511 for `pTiming` once the monitor's hot-plug is seen; 0 on timeout.
int fmc_imageon_hdmio_init(fmc_imageon_t *pContext, int bEnable, fmc_imageon_video_timing_t *pTiming,
                           int waitHPD);

#ifdef __cplusplus
}
#endif

#endif
