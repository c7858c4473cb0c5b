// What the camera sees: the synthetic scene, a raw frame file, a video or image file, or
// a V4L2 device. Every source gives 1280 x 1024 frames in the frame-store format.
#ifndef BOARD_SRC_CAMERA_SOURCE_H
#define BOARD_SRC_CAMERA_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "frame_rate.h"

namespace board {

class CameraSource {
 public:
  virtual ~CameraSource() = default;
  // Whether another frame follows the ones delivered so far.
  virtual bool has_next() const = 0;
  // Whether the next frame, and whether another follows it, are known now (a clip's
  // decoder may be behind); never waits. `known` is called, on the source's own thread
  // with none of its locks held, whenever that may have become so.
  virtual bool frame_ready() { return true; }
  virtual void when_frame_known(std::function<void()> known) { (void)known; }
  // Writes the next frame: 1024 rows of 2560 bytes, `stride` bytes apart.
  virtual void deliver(uint8_t *dst, std::size_t stride) = 0;
  // Writes the last delivered frame again (the camera goes on seeing it once the
  // source has ended).
  virtual void redeliver(uint8_t *dst, std::size_t stride) = 0;
  // Frames to deliver when BOARD_FRAMES is not set; 0 for as many as there are.
  virtual long default_frames() const = 0;
  // Whether every frame is the same picture.
  virtual bool still() const { return false; }
  // The frames the source holds, as far as it says; 0 when it does not, or has no end.
  virtual long length() const { return 0; }
  // The rate a recorded clip was made at; the display's 60 Hz for every other source.
  virtual FrameRate frame_rate() const { return {}; }
  virtual std::string describe() const = 0;
  // Frames of the source that could not be decoded and were passed over, so far.
  virtual long skipped_frames() const { return 0; }
  // Frames given as the decoder mended a damaged frame, so far.
  virtual long damaged_frames() const { return 0; }
};

// Opens and checks the BOARD_CAMERA source; throws ConfigError when it cannot be used.
std::unique_ptr<CameraSource> open_camera_source(const std::string &setting);

}  // namespace board

#endif
