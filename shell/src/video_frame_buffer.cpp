// Frame-store geometry and the two VDMA channels between camera, frame stores and display.
#include "video_frame_buffer.h"

#include <stdio.h>

#include "xil_io.h"

// Computes the frame-store layout and sets up the read and write channels through one shared
// routine that branches on direction. It checks the sizes, configures the channel, loads the store
// addresses and then starts it, stopping at the first failure. The three globals carry the
// geometry between bring-up steps and must be filled before either channel is set up.
video_resolution_t fb_res;
video_resolution_t fb_store_res;
video_offset_t offset;

// For 1280 pixels of 2 bytes the stride goes 1024, 2048, 4096, the first value not below 2560. A
// width of zero gives 1024. The product must not exceed 2^31, the largest power of two that 32
// bits hold.
unsigned vfb_align_stride(unsigned width, unsigned bytes_per_pixel) {
  unsigned stride = 1024;
  while (stride < width * bytes_per_pixel) stride *= 2;
  return stride;
}

unsigned vfb_align_storage_size(unsigned height, unsigned stride) {
  unsigned size = 0x40000;
  while (size < height * stride) size *= 2;
  return size;
}

namespace {

enum class channel { read, write };

// Steps shared by both channels; `first` is the start of the picture in frame store 0.
int vfb_channel_init(channel ch, XAxiVdma *vdma, XAxiVdma_DmaSetup *setup, video_resolution_t *picture,
                     video_resolution_t *store, u32 base, u32 count, video_offset_t *offset, u8 b) {
  const u16 dir = ch == channel::read ? XAXIVDMA_READ : XAXIVDMA_WRITE;

  // Only the pixel count is compared: a store of another shape but as many pixels passes.
  if (store->x * store->y < picture->x * picture->y) {
    puts("\n\tERROR: Frame store is not big enaugh!");
    printf(ch == channel::read ? "\tFrame store %dx%d (%d B) < CAR Input %dx%d (%d B)\n"
                               : "\tFrame store %dx%d (%d B) < PC Input %dx%d (%d B)\n",
           (int)store->x, (int)store->y, (int)(b * store->x * store->y), (int)picture->x, (int)picture->y,
           (int)(b * picture->x * picture->y));
    return 1;
  }

  const unsigned stride = vfb_align_stride(store->x, b);
  const unsigned size = vfb_align_storage_size(store->y, stride);

  // Height counts lines, while width and stride count bytes: at 1280 pixels, 2560 bytes are moved
  // per line and the next line starts 4096 bytes on.
  setup->VertSizeInput = (int)picture->y;
  setup->HoriSizeInput = (int)(picture->x * b);
  setup->Stride = (int)stride;
  setup->FrameDelay = 0;
  setup->EnableCircularBuf = 1;
  setup->EnableSync = 1;
  setup->PointNum = 0;
  setup->EnableFrameCounter = 0;
  setup->FixedFrameStoreAddr = 0;
  if (XAxiVdma_DmaConfig(vdma, dir, setup) != XST_SUCCESS) return 1;

  UINTPTR first = base;
  if (offset) first += offset->x * b + offset->y * stride;
  // The VDMA works on physical addresses, so these are computed from base and not taken from
  // vFrameStoreStartAddr, which holds the mapped ones.
  for (u32 i = 0; i < count; i++) setup->FrameStoreStartAddr[i] = first + i * size;
  if (XAxiVdma_DmaSetBufferAddr(vdma, dir, setup->FrameStoreStartAddr) != XST_SUCCESS) return 1;

  const int status = XAxiVdma_DmaStart(vdma, dir);
  if (status != XST_SUCCESS) {
    if (ch == channel::read)
      printf("Start read transfer failed %d\n\r", status);
    else
      printf("Start Write transfer failed %d\r\n", status);
    return 1;
  }

  // The camera's frame starts arrive on the stream's user signal.
  if (ch == channel::write &&
      XAxiVdma_FsyncSrcSelect(vdma, XAXIVDMA_S2MM_TUSER_FSYNC, XAXIVDMA_WRITE) != XST_SUCCESS)
    return 1;

  const UINTPTR cr =
      vdma->BaseAddr + (ch == channel::read ? XAXIVDMA_TX_OFFSET : XAXIVDMA_RX_OFFSET) + XAXIVDMA_CR_OFFSET;
  // Reading the register back first keeps the run bit that XAxiVdma_DmaStart has set; a plain
  // write of the mask would stop the channel.
  Xil_Out32(cr, Xil_In32(cr) | XAXIVDMA_CR_GENLCK_SRC_MASK);
  return 0;
}

}  // namespace

int vfb_tx_init(XAxiVdma *vdma, XAxiVdma_DmaSetup *setup, video_resolution_t *picture,
                video_resolution_t *store, u32 base, u32 count, video_offset_t *offset, u8 bytes_per_pixel) {
  return vfb_channel_init(channel::read, vdma, setup, picture, store, base, count, offset, bytes_per_pixel);
}

// No offset is passed on, so the camera's picture starts at the first byte of each store.
int vfb_rx_init(XAxiVdma *vdma, XAxiVdma_DmaSetup *setup, video_resolution_t *picture,
                video_resolution_t *store, u32 base, u32 count, u8 bytes_per_pixel) {
  return vfb_channel_init(channel::write, vdma, setup, picture, store, base, count, nullptr, bytes_per_pixel);
}

void vfb_clr_errors(XAxiVdma *vdma) {
  // Error flags clear when written with 1.
  Xil_Out32(vdma->BaseAddr + XAXIVDMA_RX_OFFSET + XAXIVDMA_SR_OFFSET, 0xCFF0);
  Xil_Out32(vdma->BaseAddr + XAXIVDMA_TX_OFFSET + XAXIVDMA_SR_OFFSET, 0x46F0);
}
