// The ring of frame stores and the eight roles that move around it.
#include "fmc_imageon_hdmi_framebuffer.h"
#include "video_app.h"

// Keeps the user-space address of each frame store and steps eight role numbers round the ring, so
// buffers change role without pixels being copied.
UINTPTR vFrameStoreStartAddr[NUM_FRAME_STORES];

// The modulus comes from fb and must be set before the first call, since zero would divide by
// zero. With 8 stores, 7 wraps to 0.
void advanceFStore(u32 &f) { f = (f + 1) % fb.uNumFrames_HdmiFrameBuffer; }

void init_ring_roles(ring_roles_t *roles) {
  roles->writingFrame = 7;
  roles->nextInputFrame = 6;
  roles->inputFrame = 5;
  roles->previousInputFrame = 4;
  roles->nextOutputFrame = 3;
  roles->outputFrame = 2;
  roles->readingFrame = 1;
  roles->rwIsolationFrame = 0;
}

void advance_ring_roles(ring_roles_t *roles) {
  advanceFStore(roles->writingFrame);
  advanceFStore(roles->nextInputFrame);
  advanceFStore(roles->inputFrame);
  advanceFStore(roles->previousInputFrame);
  advanceFStore(roles->nextOutputFrame);
  advanceFStore(roles->outputFrame);
  advanceFStore(roles->readingFrame);
  advanceFStore(roles->rwIsolationFrame);
}
