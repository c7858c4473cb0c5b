// Frames per second as a fraction, as video files store it (30000/1001, not 29.97).
#ifndef BOARD_SRC_FRAME_RATE_H
#define BOARD_SRC_FRAME_RATE_H

namespace board {

struct FrameRate {
  int num = 60, den = 1;  // the display's rate
};

}  // namespace board

#endif
