// A fixture for the video-path test: a correct bring-up whose write channel is then
// re-programmed through the drivers the way a faulty shell would leave it, with a
// wrong line stride (MISWIRE_STRIDE) or two frame-store start addresses swapped
// (MISWIRE_START). The displayed sequence must then differ from the camera's.
#include <utility>

#include "fmc_imageon_hdmi_framebuffer.h"
#include "time_stamp.h"
#include "video_app.h"
#include "xaxivdma.h"

namespace {

int miswire() {
  XAxiVdma_DmaSetup &write = fb.vdmacfg_hdmi_write;
#if defined(MISWIRE_STRIDE)
  // Still inside each store: 1023 lines of 3072 bytes plus one of 2560.
  write.Stride = 3072;
  return XAxiVdma_DmaConfig(&fb.vdma_hdmi, XAXIVDMA_WRITE, &write);
#elif defined(MISWIRE_START)
  std::swap(write.FrameStoreStartAddr[0], write.FrameStoreStartAddr[1]);
  return XAxiVdma_DmaSetBufferAddr(&fb.vdma_hdmi, XAXIVDMA_WRITE, write.FrameStoreStartAddr);
#else
#error "choose MISWIRE_STRIDE or MISWIRE_START"
#endif
}

void process(const ring_roles_t *) {
  TIME_STAMP_2;
  TIME_STAMP_PRINT;
  TIME_STAMP_INIT;
  TIME_STAMP_1;
}

const video_app_t app = {nullptr, miswire, process};

}  // namespace

int main() { return video_app_main(&app); }
