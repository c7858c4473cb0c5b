// facecam: rectangles around the faces on the live camera picture.
#include "facecam_loop.h"
#include "img_filters.h"
#include "overlay.h"
#include "results_hook.h"
#include "video_app.h"

namespace {

// The list just filled is drawn in the next iteration onto the frame it was found in,
// which is then the previous input frame.
void report_candidates(u32 store, const unsigned int *pts) {
  results_frame(RESULTS_CANDIDATES, store, store);
  const unsigned n = drawn_candidates(pts);
  for (unsigned i = 0; i < n; i++) {
    const cv::Rect r = candidate_window(pts[i + 1]);
    results_candidate(pts[i + 1] >> 16, pts[i + 1] & 0xFFFF, r.x, r.y, r.width, r.height);
  }
  results_frame_done();
}

void process(const ring_roles_t *roles) {
  facecam_process(roles);
  // ptbuf has flipped: the other list is the one just filled and printed.
  if (results_on()) report_candidates(roles->inputFrame, points[ptbuf ^ 1]);
}

const video_app_t app = {nullptr, facecam_setup, process};

}  // namespace

int main() { return video_app_main(&app); }
