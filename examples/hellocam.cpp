// hellocam: the smallest camera program. The shell brings the video path up and runs the
// frame loop; the program hands it one step per frame, here only the timing line, so the
// camera picture reaches the display unchanged.
#include "time_stamp.h"
#include "video_app.h"

namespace {

void process(const ring_roles_t *) {
  TIME_STAMP_2;
  TIME_STAMP_PRINT;
  TIME_STAMP_INIT;
  TIME_STAMP_1;
}

const video_app_t app = {nullptr, nullptr, process};

}  // namespace

int main() { return video_app_main(&app); }
