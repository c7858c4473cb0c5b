// Board and frame-buffer state: driver contexts, VDMA channel set-ups, HDMI output timing.
#ifndef FMC_IMAGEON_HDMI_FRAMEBUFFER_H
#define FMC_IMAGEON_HDMI_FRAMEBUFFER_H

#include "fmc_iic.h"
#include "fmc_imageon.h"
#include "vtc.h"
#include "xaxivdma.h"
#include "xil_types.h"

typedef struct {
  UINTPTR uBaseAddr_IIC_FmcImageon;  // user-space address of the I2C controller window
  u32 uDeviceId_VTC_HdmiiDetector;
  u32 uDeviceId_VTC_HdmioGenerator;
  u32 uDeviceId_VDMA_HdmiFrameBuffer;
  u32 uBaseAddr_MEM_HdmiFrameBuffer;  // physical address of frame store 0
  u32 uNumFrames_HdmiFrameBuffer;     // modulus of the ring

  fmc_iic_t fmc_imageon_iic;
  fmc_imageon_t fmc_imageon;

  XAxiVdma vdma_hdmi;
  XAxiVdma_DmaSetup vdmacfg_hdmi_read;
  XAxiVdma_DmaSetup vdmacfg_hdmi_write;
  u8 vdma_tx_bytes;
  u8 vdma_rx_bytes;

  u32 bVerbose;
  fmc_imageon_video_timing_t hdmio_timing;

  // Input side and output sizes: part of the board's record, unused by these programs.
  u32 hdmio_width;
  u32 hdmio_height;
  u32 hdmii_width;
  u32 hdmii_height;
  fmc_imageon_video_timing_t hdmii_timing;
  u32 hdmii_locked;
} struct_fmc_imageon_hdmi_framebuffer_t;

extern struct_fmc_imageon_hdmi_framebuffer_t fb;

// The HDMI transmitter's timing for a table row: DVI output, the row's active sizes,
// porches, sync widths and polarities; everything else 0.
void fill_hdmio_timing(fmc_imageon_video_timing_t *timing, const struct_timing_t *row);

#endif
