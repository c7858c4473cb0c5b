// The camera on a source of the test's own whose frames carry their number: which
// source frame each camera frame films at the clip's pace, when the camera ends and what
// it sees after, and a looping camera's new starts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "camera.h"
#include "board_registers.h"

namespace {

using board::Camera;
using board::CameraSource;

// `frames` frames at `rate` (a still: frames for ever); each frame's first byte is its
// number.
class NumberedSource : public CameraSource {
 public:
  NumberedSource(long frames, board::FrameRate rate, bool still)
      : frames_(frames), rate_(rate), still_(still) {}
  bool has_next() const override { return still_ || next_ < frames_; }
  void deliver(uint8_t *dst, std::size_t) override { dst[0] = static_cast<uint8_t>(next_++); }
  void redeliver(uint8_t *dst, std::size_t) override { dst[0] = static_cast<uint8_t>(next_ - 1); }
  long default_frames() const override { return still_ ? 5 : 0; }
  bool still() const override { return still_; }
  long length() const override { return still_ ? 0 : frames_; }
  board::FrameRate frame_rate() const override { return rate_; }
  std::string describe() const override { return "numbered"; }
  long skipped_frames() const override { return 1; }

 private:
  long frames_, next_ = 0;
  board::FrameRate rate_;
  bool still_;
};

TEST(Camera, FilmsTheFrameThePaceSaysThenItsLastOneOrTheSourceAgain) {
  struct Row {
    const char *name;
    long frames;  // the source's; 0: a still
    board::FrameRate rate;
    Camera::Setup setup;
    int films;
    // Each frame start: the camera frame / the source frame filmed, "=" for a repeat.
    const char *filmed;
    bool ended;
    uint64_t expected;  // the camera frames the run says it will take
  };
  const board::FrameRate display{}, clip25{25, 1}, clip30{30, 1}, clip120{120, 1};
  const Row rows[] = {
      {"frame by frame", 4, clip25, {0, false, false, false}, 6, "0/0 1/1 2/2 3/3 3/3= 3/3=", true, 4},
      {"a 30 Hz clip at its own pace",
       3,
       clip30,
       {0, false, false, true},
       7,
       "0/0 1/0 2/1 3/1 4/2 5/2 5/2=",
       true,
       6},
      {"a 120 Hz clip at its own pace", 5, clip120, {0, false, false, true}, 4, "0/0 1/2 2/4 2/4=", true, 3},
      {"a frame count before the end", 4, clip25, {2, false, false, false}, 3, "0/0 1/1 1/1=", true, 2},
      {"a frame count past the end", 2, display, {5, false, false, false}, 3, "0/0 1/1 1/1=", true, 2},
      {"looping", 2, clip25, {0, true, false, false}, 5, "0/0 1/1 2/0 3/1 4/0", false, 0},
      {"looping to a frame count", 2, clip25, {3, true, false, false}, 4, "0/0 1/1 2/0 2/0=", true, 3},
      {"a still", 0, display, {0, false, false, false}, 6, "0/0 1/1 2/2 3/3 4/4 4/4=", true, 5},
      {"a still in a window", 0, display, {0, false, true, false}, 6, "0/0 1/1 2/2 3/3 4/4 5/5", false, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    int opened = 0;
    Camera camera(
        [&] {
          opened++;
          return std::make_unique<NumberedSource>(row.frames, row.rate, row.frames == 0);
        },
        row.setup);
    EXPECT_EQ(camera.expected_frames(), row.expected);
    std::vector<uint8_t> frame(board::kPictureBytes);
    std::string filmed;
    for (int k = 0; k < row.films; k++) {
      ASSERT_TRUE(camera.ready());
      const Camera::Filmed f = camera.film(frame.data(), board::kPictureLineBytes);
      EXPECT_EQ(f.clip_frame, frame[0]) << "the frame filmed is the one the camera says";
      filmed += (k ? " " : "") + std::to_string(f.camera_frame) + "/" + std::to_string(frame[0]) +
                (f.fresh ? "" : "=");
    }
    EXPECT_EQ(filmed, row.filmed);
    EXPECT_EQ(camera.ended(), row.ended);
    // What each source skipped is kept when a looping camera opens the next.
    EXPECT_EQ(camera.skipped_frames(), opened);
  }
}

}  // namespace
