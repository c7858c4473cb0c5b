// Which clip frame the camera sees at each of its frames. Under the realtime clock the
// camera films a screen that plays the clip at its own rate: camera frame k, made k/60 s
// after the first on the model's frame clock, sees the clip frame on the screen then,
// the one that began at or before k/60 s. At the camera's pace, and always in lockstep,
// camera frame k sees clip frame k. A source without a rate of its own runs at the
// display's 60 Hz, where the two are the same.
#ifndef BOARD_INCLUDE_CLIP_PACE_H
#define BOARD_INCLUDE_CLIP_PACE_H

#include <cstdint>

#include "frame_rate.h"

namespace board {

class ClipPace {
 public:
  ClipPace() = default;
  ClipPace(FrameRate clip, bool own_pace)
      : rate_(clip), own_pace_(own_pace && clip.num > 0 && clip.den > 0) {}

  // The clip frame that camera frame `k` shows (both counted from 0).
  uint64_t clip_frame(uint64_t k) const {
    if (!own_pace_) return k;
    return k * static_cast<uint64_t>(rate_.num) / (kCameraRate * static_cast<uint64_t>(rate_.den));
  }

  // Camera frames that show `clip_frames` clip frames, the last for its whole duration.
  uint64_t camera_frames(uint64_t clip_frames) const {
    if (!own_pace_) return clip_frames;
    const uint64_t num = kCameraRate * static_cast<uint64_t>(rate_.den);
    const uint64_t rate = static_cast<uint64_t>(rate_.num);
    return (clip_frames * num + rate - 1) / rate;
  }

 private:
  static constexpr uint64_t kCameraRate = 60;
  FrameRate rate_;
  bool own_pace_ = false;
};

}  // namespace board

#endif
