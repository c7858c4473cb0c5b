/*
 * Holds the latest display state under one mutex and turns it into text when asked. A change to
 * the fields and its version step share one lock, but version() and line() lock separately. A
 * reader should take the version first: a change between the two calls then costs a repeated line,
 * not a missed one.
 */
#include "live_status.h"

#include <cstdio>

namespace board {
namespace {

std::string counted(uint32_t n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void LiveStatus::started(const std::string &camera) {
  std::lock_guard<std::mutex> lock(mu_);
  camera_ = camera;
  version_++;
}

// Once a record has come, a call without one moves the display number but leaves the frame, kind
// and counts.
void LiveStatus::shown(uint64_t display_frame, int64_t camera_frame, const ResultsRecord *found) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(mu_);
  version_++;
  any_shown_ = true;
  display_frame_ = display_frame;
  // A frame shown again (the display outruns the camera) keeps what was found in it.
  if (found || !found_) camera_frame_ = found ? found->camera_frame : camera_frame;
  if (found) {
    found_ = true;
    kind_ = found->kind;
    count_ = found->count;
    moving_pixels_ = found->moving_pixels;
  }
  if (camera_frame_ < 0) return;
  // A frame number that went back restarts the window and keeps the old rate; subtracting across
  // it would give a negative rate, which line() takes as unmeasured.
  if (window_first_frame_ < 0 || camera_frame_ < window_first_frame_) {
    window_first_frame_ = camera_frame_;
    window_start_ = now;
  } else if (now - window_start_ >= kRateWindow) {
    // The difference also counts frames the display skipped: 100 to 130 in 1.2 s gives 25.0. One
    // frame repeated for a whole window gives 0.0.
    rate_ = static_cast<double>(camera_frame_ - window_first_frame_) /
            std::chrono::duration<double>(now - window_start_).count();
    window_first_frame_ = camera_frame_;
    window_start_ = now;
  }
}

uint64_t LiveStatus::version() const {
  std::lock_guard<std::mutex> lock(mu_);
  return version_;
}

std::string LiveStatus::line() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (camera_.empty()) return program_ + " · starting";
  std::string line = program_ + " · camera " + camera_;
  if (!any_shown_) return line + " · starting";
  line += camera_frame_ < 0 ? " · no camera frame yet" : " · frame " + std::to_string(camera_frame_);
  line += " (display " + std::to_string(display_frame_) + ")";
  if (rate_ >= 0) {
    char rate[32];
    snprintf(rate, sizeof rate, " · %.1f frames/s", rate_);
    line += rate;
  }
  if (!found_) return line + " · nothing reported";
  switch (kind_) {
    case ResultsRecord::Kind::candidates:
      return line + " · " + counted(count_, "candidate", "candidates");
    case ResultsRecord::Kind::boxes:
      return line + " · " + counted(count_, "box", "boxes");
    case ResultsRecord::Kind::moving_pixels:
      return line + " · " + counted(moving_pixels_, "moving pixel", "moving pixels");
  }
  // Reached when kind_ matches no case: the line then ends without a count.
  return line;
}

}  // namespace board
