// emptycam: the shell's bring-up and frame loop with a processing step that only keeps
// the timing line, so end-to-end tests see the video path and nothing else.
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
