#include "motion_demo.h"
#include "video_app.h"

static void process(const ring_roles_t *roles) {
  motion_demo_processing(frame_store(roles->previousInputFrame), frame_store(roles->inputFrame),
                         frame_store(roles->outputFrame));
}

static const video_app_t app = {reset_graph, nullptr, process};

int main() { return video_app_main(&app); }
