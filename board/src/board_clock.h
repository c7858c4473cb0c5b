// What a viewer asks of the board's frame clock: to stand still and to move one camera
// frame at a time. A standing clock makes no frame start, so the program waits at its
// next poll and the sinks keep the last picture.
#ifndef BOARD_SRC_BOARD_CLOCK_H
#define BOARD_SRC_BOARD_CLOCK_H

#include <cstdint>

namespace board {

// Stops the clock when it runs and starts it when it stands.
void toggle_pause();
// While the clock stands: one frame period more, the display's frame start and the
// camera's next frame.
void step_one_frame();

struct ClockState {
  bool paused;        // asked to stand
  bool standing;      // stands, and every sink has taken the last frame shown
  uint64_t captured;  // camera frames written into frame stores so far
};
ClockState clock_state();

}  // namespace board

#endif
