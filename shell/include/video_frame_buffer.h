// Frame-store geometry and the two VDMA channels between camera, frame stores and display.
#ifndef VIDEO_FRAME_BUFFER_H
#define VIDEO_FRAME_BUFFER_H

#include "xaxivdma.h"
#include "xil_types.h"

// Frame store: 1024 rows of 2048 16-bit YCbCr 4:2:2 words; the picture is the first
// 1280 words of each row.
#define MAX_RES_X 1280
#define MAX_RES_Y 1024
#define MAX_FRAME_SIZE (2048 * 1024 * 2)
#define DDR_MEM_BASE 0x00000000
#define FB_OFFSET 0x2D000000
#define FB_BASE (DDR_MEM_BASE + FB_OFFSET)

typedef struct {
  u32 x;
  u32 y;
  u32 hfp;
  u32 hsw;
  u32 hbp;
  u32 hsp;
  u32 vfp;
  u32 vsw;
  u32 vbp;
  u32 vsp;
} video_resolution_t;

// Position of the picture inside a frame store.
typedef struct {
  u32 x;
  u32 y;
} video_offset_t;

extern video_resolution_t fb_res;        // active picture
extern video_resolution_t fb_store_res;  // frame-store size in pixels
extern video_offset_t offset;

// Smallest power of two from 1024 up that holds width * bytes_per_pixel bytes.
unsigned vfb_align_stride(unsigned width, unsigned bytes_per_pixel);
// Smallest power of two from 0x40000 up that holds height * stride bytes.
unsigned vfb_align_storage_size(unsigned height, unsigned stride);

// Set up and start the read channel (frame stores to display). 0 on success, 1 on failure.
int vfb_tx_init(XAxiVdma *vdma, XAxiVdma_DmaSetup *setup, video_resolution_t *picture,
                video_resolution_t *store, u32 base, u32 count, video_offset_t *offset, u8 bytes_per_pixel);
// Set up and start the write channel (camera to frame stores). 0 on success, 1 on failure.
int vfb_rx_init(XAxiVdma *vdma, XAxiVdma_DmaSetup *setup, video_resolution_t *picture,
                video_resolution_t *store, u32 base, u32 count, u8 bytes_per_pixel);

// Clears the error flags of both channels.
void vfb_clr_errors(XAxiVdma *vdma);

#endif
