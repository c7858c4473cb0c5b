// A camera program that only reports: every iteration's number, as a moving-pixel count
// of its input frame drawn on its output frame (movecam's record), with no chain to
// wait for. For the results file's own tests.
#include "results_hook.h"
#include "video_app.h"

namespace {

unsigned g_iteration = 0;

void process(const ring_roles_t *roles) {
  g_iteration++;
  if (!results_on()) return;
  results_frame(RESULTS_MOVING_PIXELS, roles->inputFrame, roles->outputFrame);
  results_moving_pixels(g_iteration);
  results_frame_done();
}

const video_app_t app = {nullptr, nullptr, process};

}  // namespace

int main() { return video_app_main(&app); }
