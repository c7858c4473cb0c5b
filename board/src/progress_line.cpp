#include "progress_line.h"

#include <stdio.h>

#include <cmath>
#include <mutex>

namespace board {
namespace {

// Camera frames come in on the model's threads, warnings from the decoder's.
std::mutex g_mu;

}  // namespace

std::string progress_text(uint64_t frame, uint64_t of, double per_second) {
  char text[160];
  int n = snprintf(text, sizeof text, "camera frame %llu", static_cast<unsigned long long>(frame));
  if (of > 0) n += snprintf(text + n, sizeof text - n, " of %llu", static_cast<unsigned long long>(of));
  if (per_second > 0) {
    n += snprintf(text + n, sizeof text - n, ", %.1f frames/s", per_second);
    if (of > frame) {
      const auto left =
          static_cast<unsigned long long>(std::ceil(static_cast<double>(of - frame) / per_second));
      snprintf(text + n, sizeof text - n, ", %llu:%02llu left", left / 60, left % 60);
    }
  }
  return text;
}

bool ProgressLine::frame(uint64_t frame, uint64_t of, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (!enabled_) return false;
  if (!started_) {
    started_ = true;
    first_ = now;
    first_frame_ = frame;
  } else if (now - drawn_ < kInterval) {
    return false;
  }
  drawn_ = now;
  const double seconds = std::chrono::duration<double>(now - first_).count();
  const double rate = seconds > 0 ? static_cast<double>(frame - first_frame_) / seconds : 0;
  // An estimated length may fall short of the frames there are.
  const std::string text = "board: " + progress_text(frame, of > 0 && of < frame ? frame : of, rate);
  // Carriage return, the text, then erase to the end of the line: the new text covers the old.
  fprintf(stderr, "\r%s\033[K", text.c_str());
  fflush(stderr);
  shown_ = true;
  return true;
}

void ProgressLine::clear() {
  std::lock_guard<std::mutex> lock(g_mu);
  clear_locked();
}

void ProgressLine::clear_locked() {
  if (!shown_) return;
  fputs("\r\033[K", stderr);
  shown_ = false;
}

ProgressLine &progress_line() {
  static ProgressLine *line = new ProgressLine;
  return *line;
}

void stderr_line(const std::string &line) {
  std::lock_guard<std::mutex> lock(g_mu);
  progress_line().clear_locked();
  fputs(line.c_str(), stderr);
}

}  // namespace board
