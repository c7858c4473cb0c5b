// What the display shows, told frame by frame to whatever reports it as it goes: the
// live view's status line.
#ifndef BOARD_SRC_DISPLAY_OBSERVER_H
#define BOARD_SRC_DISPLAY_OBSERVER_H

#include <cstdint>
#include <string>

#include "results_sink.h"

namespace board {

class DisplayObserver {
 public:
  virtual ~DisplayObserver() = default;
  // Before the first frame: the camera as the settings name it.
  virtual void started(const std::string &camera) = 0;
  // On the display path, so it only takes note: the display frame just shown, the
  // camera frame it holds (-1: none has reached it yet) and what the program found in
  // it, null when the program said nothing of it.
  virtual void shown(uint64_t display_frame, int64_t camera_frame, const ResultsRecord *found) = 0;
};

// The observer the run's sinks opened, null when none did.
DisplayObserver *display_observer();

}  // namespace board

#endif
