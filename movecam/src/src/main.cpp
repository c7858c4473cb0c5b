#include "motion_demo.h"
#include "results_hook.h"
#include "video_app.h"

static void process(const ring_roles_t *roles) {
  motion_demo_processing(frame_store(roles->previousInputFrame), frame_store(roles->inputFrame),
                         frame_store(roles->outputFrame));
  if (results_on()) {
    // The count just joined (outselect has flipped since), of the marks painted into the
    // output frame; the graph plots it in the next iteration.
    results_frame(RESULTS_MOVING_PIXELS, roles->inputFrame, roles->outputFrame);
    results_moving_pixels(mpix[outselect ^ 1]);
    results_frame_done();
  }
}

static const video_app_t app = {reset_graph, nullptr, process};

int main() { return video_app_main(&app); }
