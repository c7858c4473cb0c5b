// The live view's status line: the program, the camera, the camera frame shown, the rate
// camera frames reach the display and what the program found in the frame.
#ifndef BOARD_SRC_LIVE_STATUS_H
#define BOARD_SRC_LIVE_STATUS_H

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "display_observer.h"

namespace board {

class LiveStatus : public DisplayObserver {
 public:
  explicit LiveStatus(std::string program) : program_(std::move(program)) {}
  void started(const std::string &camera) override;
  void shown(uint64_t display_frame, int64_t camera_frame, const ResultsRecord *found) override;
  // A number that changes whenever the line may have.
  uint64_t version() const;
  std::string line() const;

 private:
  // The rate is measured over at least this long, so it reads steadily.
  static constexpr auto kRateWindow = std::chrono::seconds(1);
  mutable std::mutex mu_;
  std::string program_, camera_;
  uint64_t version_ = 0, display_frame_ = 0;
  int64_t camera_frame_ = -1;
  bool any_shown_ = false, found_ = false;
  ResultsRecord::Kind kind_ = ResultsRecord::Kind::candidates;
  uint32_t count_ = 0, moving_pixels_ = 0;
  double rate_ = -1;  // camera frames a second; negative until measured
  std::chrono::steady_clock::time_point window_start_;
  int64_t window_first_frame_ = -1;
};

}  // namespace board

#endif
