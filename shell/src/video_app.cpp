// The common main: bring-up of the video path from user space, then the frame loop
// that moves eight roles around the ring of frame stores.
#include "video_app.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "fmc_iic.h"
#include "fmc_imageon.h"
#include "fmc_imageon_hdmi_framebuffer.h"
#include "map.h"
#include "memory_device.h"
#include "onsemi_vita.h"
#include "p1300_init.h"
#include "sds_lib.h"
#include "video_frame_buffer.h"
#include "vtc.h"
#include "xaxivdma.h"
#include "xparameters.h"
#include "xvtc.h"

namespace {

// Every bring-up step returns 0 to go on, or the exit status that ends the program.
constexpr int kGoOn = 0;
constexpr int kFailed = 1;

void print_banner() {
  static const char kStars[] =
      "*****************************************************************************";
  // sizeof counts the terminating zero, hence the minus one. The name row below matches this
  // width: 3 characters, a field of 73 and the closing star make 77.
  static_assert(sizeof kStars - 1 == 77, "the banner is 77 columns wide");
  printf("\n\r\n\r%s\n\r", kStars);
  printf("*  %-73s*\n\r", "Quillmere");
  printf("*  Python 1300 camera module to IMAGEON HDMI out Application                *\n\r");
  printf("%s\n\r\n\r", kStars);
}

// Returns 10 when mapping fails, which tells this step apart from the other bring-up steps here,
// whose failure status is 1.
int bring_up_video_memory(int memfd, const video_app_t *app) {
  if (maps(memfd, VMEM_BASE, &vmem_map, VMEM_SIZE)) {
    puts("Video Memory: mapping to userspace failed\r");
    return 10;
  }
  video_mem = (unsigned char *)vmem_map.dev_base;
  sds_mmap((void *)(UINTPTR)VMEM_BASE, VMEM_SIZE, video_mem);
  memset(video_mem, 0, VMEM_SIZE);
  if (app->video_mem_cleared) app->video_mem_cleared();
  return kGoOn;
}

// Builds in layers: the I2C registers are mapped, the I2C driver is opened on that window, and the
// card driver is given its context. Camera power control uses the same context, so this step must
// precede bring_up_camera.
int bring_up_card(int memfd, mem_map_t *iic_map) {
  if (map(memfd, XPAR_FMC_IMAGEON_IIC_BASEADDR, iic_map)) {
    puts("IIC mapping to userspace failed\r");
    return kFailed;
  }
  fb.uBaseAddr_IIC_FmcImageon = (UINTPTR)iic_map->dev_base;
  fb.uDeviceId_VTC_HdmiiDetector = 0;
  fb.uDeviceId_VTC_HdmioGenerator = 0;
  fb.bVerbose = 0;

  printf("IIC-IMAGEON Initialization ... ");
  char iic_name[30] = "\tHDMII-IMAGEON I2C Controller";
  if (!fmc_iic_axi_init(&fb.fmc_imageon_iic, iic_name, fb.uBaseAddr_IIC_FmcImageon)) {
    printf("FAILED\n\r");
    return kFailed;
  }
  char card_name[24] = "\tHDMII-IMAGEON PC Input";
  if (!fmc_imageon_init(&fb.fmc_imageon, card_name, &fb.fmc_imageon_iic)) {
    printf("FAILED\n\r");
    return kFailed;
  }
  printf("OK\n\r");
  fb.fmc_imageon.bVerbose = fb.bVerbose;
  return kGoOn;
}

int bring_up_hdmi_output() {
  printf("HDMIO Initialization ... ");
  // Must be the same table row that bring_up_timing_controller selects, or transmitter and
  // generator would disagree on porches and sync widths.
  fill_hdmio_timing(&fb.hdmio_timing, &vtc_resolutions[VTC_1280x1024p60]);
  if (!fmc_imageon_hdmio_init(&fb.fmc_imageon, 1, &fb.hdmio_timing, 1)) {
    printf("FAILED\n\r");
    return kFailed;
  }
  printf("OK\n\r");
  return kGoOn;
}

int bring_up_timing_controller(int memfd, mem_map_t *vtc_map) {
  printf("Initialize Timing Controller ... ");
  vtc.timing_sel = VTC_1280x1024p60;
  vtc.VtcCfgPtr = XVtc_LookupConfig(XPAR_VTC_DEVICE_ID);
  if (!vtc.VtcCfgPtr) {
    printf("Failed to get VTC config\n\r");
    return kFailed;
  }
  if (map(memfd, vtc.VtcCfgPtr->BaseAddress, vtc_map)) {
    puts("VTC mapping to userspace failed\r");
    return kFailed;
  }
  // The driver only ever sees the window, never the physical address.
  vtc.VtcCfgPtr->BaseAddress = (UINTPTR)vtc_map->dev_base;
  if (XVtc_CfgInitialize(&vtc.Vtc, vtc.VtcCfgPtr, vtc.VtcCfgPtr->BaseAddress) != XST_SUCCESS) {
    printf("Failed to init VTC");
    return kFailed;
  }
  XVtc_Disable(&vtc.Vtc);
  fill_vtc_timing(&vtc);
  set_vtc_timing(&vtc);
  printf(" %s ", vtc_resolutions[vtc.timing_sel].pName);
  printf(" OK\n\r");
  return kGoOn;
}

int bring_up_frame_stores(int memfd, mem_map_t vdma_fb_map[NUM_FRAME_STORES]) {
  printf("Initialize Framebuffers ... ");
  fb.uDeviceId_VDMA_HdmiFrameBuffer = XPAR_AXI_VDMA_DEVICE_ID;
  fb.uBaseAddr_MEM_HdmiFrameBuffer = FB_BASE;
  fb.uNumFrames_HdmiFrameBuffer = NUM_FRAME_STORES;
  fb.vdma_tx_bytes = 2;
  fb.vdma_rx_bytes = 2;
  fb_store_res.x = MAX_RES_X;
  fb_store_res.y = MAX_RES_Y;
  // The picture size comes from the row chosen in bring_up_timing_controller, so that step must
  // have run first; here it gives 1280 by 1024.
  fb_res.x = vtc_resolutions[vtc.timing_sel].HActiveVideo;
  fb_res.y = vtc_resolutions[vtc.timing_sel].VActiveVideo;

  // A row of 1280 two-byte pixels needs 2560 bytes and gets a stride of 4096; 1024 such rows need
  // 0x400000 bytes, already a power of two. With a zero offset the stores start at 0x2D000000,
  // 0x2D400000 and so on. vfb_channel_init repeats this calculation, and the two must agree for
  // processor and VDMA to address the same pixels.
  const unsigned stride = vfb_align_stride(fb_store_res.x, fb.vdma_tx_bytes);
  const unsigned size = vfb_align_storage_size(fb_store_res.y, stride);
  // maps refuses an unaligned address, so this offset must be a multiple of 4096. Whole rows
  // qualify at this stride; a shift by a few pixels does not.
  const unsigned store_offset = offset.x * fb.vdma_tx_bytes + offset.y * stride;
  for (u32 i = 0; i < fb.uNumFrames_HdmiFrameBuffer; i++) {
    const UINTPTR physical = fb.uBaseAddr_MEM_HdmiFrameBuffer + store_offset + i * size;
    if (maps(memfd, physical, &vdma_fb_map[i], size)) {
      puts("VDMA FB mapping to userspace failed\r");
      return kFailed;
    }
    vFrameStoreStartAddr[i] = (UINTPTR)vdma_fb_map[i].dev_base;
    sds_mmap((void *)physical, size, vdma_fb_map[i].dev_base);
  }
  return kGoOn;
}

// Puts the mapped register window in place of the looked-up physical address before the driver is
// initialised, then starts the display channel and after it the camera channel. Relies on the
// sizes, base address and store count set by bring_up_frame_stores.
int bring_up_vdma(int memfd, mem_map_t *vdma_map) {
  printf("Common Init ... ");
  XAxiVdma_Config *config = XAxiVdma_LookupConfig((u16)fb.uDeviceId_VDMA_HdmiFrameBuffer);
  if (!config) {
    printf("No video DMA found for ID %d\n\r", (int)fb.uDeviceId_VDMA_HdmiFrameBuffer);
    return kFailed;
  }
  if (map(memfd, config->BaseAddress, vdma_map)) {
    puts("VDMA mapping to userspace failed\r");
    return kFailed;
  }
  config->BaseAddress = (UINTPTR)vdma_map->dev_base;
  const int status = XAxiVdma_CfgInitialize(&fb.vdma_hdmi, config, config->BaseAddress);
  if (status != XST_SUCCESS) {
    printf("Initialization failed %d\n\r", status);
    return kFailed;
  }

  printf("TX Init ... ");
  if (vfb_tx_init(&fb.vdma_hdmi, &fb.vdmacfg_hdmi_read, &fb_res, &fb_store_res,
                  fb.uBaseAddr_MEM_HdmiFrameBuffer, fb.uNumFrames_HdmiFrameBuffer, &offset,
                  fb.vdma_tx_bytes)) {
    printf("FAILED\n\r");
    return kFailed;
  }
  printf("RX Init ... ");
  if (vfb_rx_init(&fb.vdma_hdmi, &fb.vdmacfg_hdmi_write, &fb_res, &fb_store_res,
                  fb.uBaseAddr_MEM_HdmiFrameBuffer, fb.uNumFrames_HdmiFrameBuffer, fb.vdma_rx_bytes)) {
    printf("FAILED\n\r");
    return kFailed;
  }
  printf("OK\n\r");
  return kGoOn;
}

// Two register windows are needed, the sensor's SPI port and the image receiver. The camera calls
// answer 1 for success, so their results are compared with 1, unlike the bring-up steps, where 0
// means go on.
int bring_up_camera(int memfd, mem_map_t *onsemi_map, mem_map_t *python_map) {
  if (map(memfd, XPAR_ONSEMI_SPI_BASEADDR, onsemi_map)) {
    puts("Onsemi mapping to userspace failed\r");
    return kFailed;
  }
  if (map(memfd, XPAR_PYTHON_RECEIVER_BASEADDR, python_map)) {
    puts("Python mapping to userspace failed\r");
    return kFailed;
  }

  printf("Python 1300 camera module Init ... ");
  char camstr[14] = "PYTHON-1300-C";
  if (onsemi_vita_init(&p1300, camstr, (UINTPTR)onsemi_map->dev_base, (UINTPTR)python_map->dev_base) != 1) {
    printf("FAILED (onsemi_python_init)\n\r");
    return kFailed;
  }
  onsemi_vita_spi_config(&p1300, 6);
  p1300.uManualTap = 25;
  if (p1300_init(&fb, &p1300, 1) != 1) {
    printf("FAILED (p1300_init)\n\r");
    return kFailed;
  }
  printf("OK\n\r");
  return kGoOn;
}

// Parking holds a channel on one store until another is named, instead of letting it run round the
// ring. The channels have been running since bring_up_vdma, so error flags gathered meanwhile are
// cleared before, between and after the two requests.
void start_parking(const ring_roles_t &roles) {
  vfb_clr_errors(&fb.vdma_hdmi);
  XAxiVdma_StartParking(&fb.vdma_hdmi, (int)roles.writingFrame, XAXIVDMA_WRITE);
  vfb_clr_errors(&fb.vdma_hdmi);
  XAxiVdma_StartParking(&fb.vdma_hdmi, (int)roles.readingFrame, XAXIVDMA_READ);
  vfb_clr_errors(&fb.vdma_hdmi);
  puts("Parking started\r");
  vfb_clr_errors(&fb.vdma_hdmi);
}

}  // namespace

// Runs the steps in order of dependency and returns the first nonzero status. Nothing is unmapped
// or closed on that path; the end of the process releases it.
int video_app_main(const video_app_t *app) {
  print_banner();

  // For /dev/mem, O_SYNC asks for uncached mappings, so register accesses reach the device rather
  // than the cache.
  const int memfd = open(MEMORY_DEVICE_PATH, O_RDWR | O_SYNC);
  if (memfd == -1) {
    puts("Can't open /dev/mem.");
    // Status 1, not 0: without the memory device nothing ran, and a zero status
    // would tell a supervising script that the program had succeeded.
    return kFailed;
  }
  puts("/dev/mem opened.");

  // Windows stay mapped for the life of the process.
  mem_map_t iic_map, vtc_map, vdma_fb_map[NUM_FRAME_STORES], vdma_map, onsemi_map, python_map;
  int status;
  if ((status = bring_up_video_memory(memfd, app)) != kGoOn) return status;
  if ((status = bring_up_card(memfd, &iic_map)) != kGoOn) return status;
  if ((status = bring_up_hdmi_output()) != kGoOn) return status;
  if ((status = bring_up_timing_controller(memfd, &vtc_map)) != kGoOn) return status;
  if ((status = bring_up_frame_stores(memfd, vdma_fb_map)) != kGoOn) return status;
  if ((status = bring_up_vdma(memfd, &vdma_map)) != kGoOn) return status;
  if ((status = bring_up_camera(memfd, &onsemi_map, &python_map)) != kGoOn) return status;
  if (app->setup && (status = app->setup()) != 0) return status;

  puts("Starting VDMA parking mode ...\r");
  sleep(1);
  ring_roles_t roles;
  init_ring_roles(&roles);
  start_parking(roles);

  // The hardware sets the pace: a pass begins once both channels have reached their parked stores.
  // If process runs long, the display repeats its store and the camera writes over its own until
  // the next request.
  for (;;) {
    // A channel reports its parked store once it has reached it at a frame start.
    while (XAxiVdma_CurrFrameStore(&fb.vdma_hdmi, XAXIVDMA_READ) != roles.readingFrame) {
    }
    while (XAxiVdma_CurrFrameStore(&fb.vdma_hdmi, XAXIVDMA_WRITE) != roles.writingFrame) {
    }
    // A new park request takes effect at a frame start, so the old stores can still be busy during
    // process. In the first pass writing moves from 7 to 0 and store 7 becomes nextInputFrame, one
    // pass away from being input. Reading moves from 1 to 2, the former outputFrame, and store 1
    // becomes rwIsolationFrame, which keeps the writer off the store the display is leaving.
    advance_ring_roles(&roles);
    XAxiVdma_StartParking(&fb.vdma_hdmi, (int)roles.readingFrame, XAXIVDMA_READ);
    XAxiVdma_StartParking(&fb.vdma_hdmi, (int)roles.writingFrame, XAXIVDMA_WRITE);
    if (app->process) app->process(&roles);
  }
}
