// What a viewer asks of the board's frame clock: to stand still and to move one camera
// frame at a time, and what it shows of the clock and the camera. A standing clock makes
// no frame start, so the program waits at its next poll and the sinks keep the last
// picture.
#ifndef BOARD_SRC_BOARD_CLOCK_H
#define BOARD_SRC_BOARD_CLOCK_H

#include <cstdint>
#include <string>

#include "frame_rate.h"

namespace board {

// Stops the clock when it runs and starts it when it stands.
void toggle_pause();
// While the clock stands: one frame period more, the display's frame start and the
// camera's next frame.
void step_one_frame();

struct ClockState {
  bool paused;           // asked to stand
  bool standing;         // stands, and every sink has taken the last frame shown
  uint64_t captured;     // camera frames written into frame stores so far
  uint64_t clip_frames;  // frames the camera has taken from its source so far
  // The source has ended and the clock stands on its last picture, shown by every sink:
  // a run watched in a window stays so until the viewer is closed.
  bool ended;
};
ClockState clock_state();

// What the camera sees, for a viewer's title.
struct CameraInfo {
  std::string name;  // the file's name, "synthetic scene", or the device
  long length;       // the source's frames, 0 when it does not say
  FrameRate rate;    // a clip's own; the display's for other sources
};
CameraInfo camera_info();

}  // namespace board

#endif
