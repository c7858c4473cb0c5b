// The camera as the board's write channel sees it: at each of its frame starts it films
// the source's frame that the clip's pace puts there (clip_pace.h), passing over frames
// it has no camera frame for. Once the source has ended, or the frame count is reached,
// it goes on seeing its last frame, so the stores the pipeline still fills while it
// drains hold a picture; a looping camera opens its source anew instead.
#ifndef BOARD_SRC_CAMERA_H
#define BOARD_SRC_CAMERA_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "camera_source.h"
#include "clip_pace.h"

namespace board {

class Camera {
 public:
  // Opens the source, from its first frame: at power-on, and again for a looping camera.
  using Open = std::function<std::unique_ptr<CameraSource>()>;
  struct Setup {
    long frames = 0;        // camera frames to deliver; 0: the source's own count
    bool loop = false;      // the source starts again at its end
    bool watched = false;   // shown in a window: a still has no end of its own
    bool own_pace = false;  // a clip is filmed at its own rate (realtime), else frame by frame
  };
  // What one frame start filmed.
  struct Filmed {
    int64_t camera_frame;  // counted from 0; the last one again once the camera has ended
    int64_t clip_frame;    // the source's frame, counted from its (last) start
    bool fresh;            // a new camera frame, not the last one again
  };

  // Throws what `open` throws.
  Camera(Open open, const Setup &setup);

  // Whether the next frame can be filmed without waiting (a clip's decoder may be
  // behind); never waits.
  bool ready() const { return exhausted_ || source_->frame_ready(); }
  // Films into 1024 rows of 2560 bytes at `dst`, `stride` apart.
  Filmed film(uint8_t *dst, std::size_t stride);
  // The source has ended, or the frame count is reached.
  bool ended() const { return exhausted_; }

  // Camera frames filmed (repeats not counted), and the frames taken from the source
  // since its last start; both read from any thread.
  uint64_t captured() const { return captured_.load(); }
  uint64_t clip_frames() const { return source_frames_.load(); }
  // The camera frames the run will take: the source's length at the pace, or the frame
  // count when that comes first; 0 when neither says.
  uint64_t expected_frames() const { return expected_frames_; }
  // Frames of the sources so far that could not be decoded, or were given mended.
  long skipped_frames() const { return skipped_before_ + source_->skipped_frames(); }
  long damaged_frames() const { return damaged_before_ + source_->damaged_frames(); }
  const CameraSource &source() const { return *source_; }

 private:
  void film_next(uint8_t *dst, std::size_t stride);
  bool start_again();

  Open open_;
  std::unique_ptr<CameraSource> source_;
  bool loop_;
  long limit_ = 0;
  ClipPace pace_;
  uint64_t expected_frames_ = 0;
  std::atomic<uint64_t> captured_{0};
  std::atomic<uint64_t> source_frames_{0};
  uint64_t loop_start_ = 0;                       // the camera frame the source last started at
  long skipped_before_ = 0, damaged_before_ = 0;  // by the sources before this one
  bool exhausted_ = false;
};

}  // namespace board

#endif
