// blobcam: boxes around moving objects on the live camera picture, and the cleaned
// foreground mask in the video memory window.
#include "results_hook.h"
#include "segmentation.h"
#include "time_stamp.h"
#include "video_app.h"

namespace {

// The boxes just drawn, on the frame they were found in.
void report_boxes(u32 store) {
  results_frame(RESULTS_BOXES, store, store);
  for (unsigned i = 0; i < tags.size; i++) {
    const cv::Rect r = box_outline(tags.frg[i]);
    results_box(r.x, r.y, r.width, r.height);
  }
  results_frame_done();
}

void process(const ring_roles_t *roles) {
  TIME_STAMP_2;
  TIME_STAMP_PRINT;
  TIME_STAMP_INIT;
  // The boxes of a frame are drawn on its own store, two iterations after it was
  // the input, once its mask has been cleaned and labelled.
  segmentation_step(frame_store(roles->inputFrame), frame_store(roles->nextOutputFrame));
  TIME_STAMP_1;
  if (results_on()) report_boxes(roles->nextOutputFrame);
}

const video_app_t app = {nullptr, MoG_Init, process};

}  // namespace

int main() { return video_app_main(&app); }
