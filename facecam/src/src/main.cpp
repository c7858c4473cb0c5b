// facecam: rectangles around the faces on the live camera picture.
#include "facecam_loop.h"
#include "video_app.h"

namespace {

const video_app_t app = {nullptr, facecam_setup, facecam_process};

}  // namespace

int main() { return video_app_main(&app); }
