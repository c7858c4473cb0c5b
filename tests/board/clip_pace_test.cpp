// The pace decides which clip frame each camera frame shows, by the model's frame clock
// alone: camera frame k is k/60 s after the first.
#include <gtest/gtest.h>

#include <cstdint>

#include "clip_pace.h"

namespace {

using board::ClipPace;
using board::FrameRate;

TEST(ClipPace, EachCameraFrameShowsTheClipFrameOnScreenAtItsTime) {
  struct Row {
    FrameRate rate;
    bool own_pace;
    uint64_t camera_frame, clip_frame;
  };
  const Row rows[] = {
      // 30 fps: every clip frame twice.
      {{30, 1}, true, 0, 0},
      {{30, 1}, true, 1, 0},
      {{30, 1}, true, 2, 1},
      {{30, 1}, true, 5399, 2699},
      // vtest.avi's 10 fps: six camera frames each.
      {{10, 1}, true, 5, 0},
      {{10, 1}, true, 6, 1},
      {{10, 1}, true, 59, 9},
      // NTSC's 29.97: 1001 camera frames show 500 clip frames, the 501st starts later.
      {{30000, 1001}, true, 2002, 1000},
      {{30000, 1001}, true, 2003, 1000},
      {{25, 1}, true, 12, 5},
      {{25, 1}, true, 11, 4},
      // The display's own rate, and faster clips: frames passed over.
      {{60, 1}, true, 7, 7},
      {{120, 1}, true, 7, 14},
      // One clip frame per camera frame, whatever the rate.
      {{10, 1}, false, 59, 59},
      {{120, 1}, false, 7, 7},
      // A rate the file does not give sensibly is the camera's.
      {{0, 1}, true, 7, 7},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.rate.num << "/" << r.rate.den
                                    << (r.own_pace ? " own pace" : " camera") << " camera frame "
                                    << r.camera_frame);
    EXPECT_EQ(ClipPace(r.rate, r.own_pace).clip_frame(r.camera_frame), r.clip_frame);
  }
}

// The camera frames a whole clip takes: its last frame too is shown for its duration.
TEST(ClipPace, AClipTakesTheCameraFramesOfItsDuration) {
  struct Row {
    FrameRate rate;
    bool own_pace;
    uint64_t clip_frames, camera_frames;
  };
  const Row rows[] = {
      {{10, 1}, true, 10, 60},  {{30, 1}, true, 5400, 10800}, {{30000, 1001}, true, 1000, 2002},
      {{25, 1}, true, 3, 8},    {{120, 1}, true, 5, 3},       {{60, 1}, true, 100, 100},
      {{10, 1}, false, 10, 10},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.rate.num << "/" << r.rate.den << " " << r.clip_frames << " frames");
    const ClipPace pace(r.rate, r.own_pace);
    EXPECT_EQ(pace.camera_frames(r.clip_frames), r.camera_frames);
    // The first camera frame past the clip needs a frame it does not have; the one before does not.
    EXPECT_GE(pace.clip_frame(r.camera_frames), r.clip_frames);
    EXPECT_LT(pace.clip_frame(r.camera_frames - 1), r.clip_frames);
  }
}

}  // namespace
