// The picture path camera -> write channel -> ring -> read channel -> display, byte for
// byte: with an empty processing step every camera frame is shown unchanged, a fixed
// number of iterations later, and a mis-programmed channel breaks that.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_run.h"
#include "temp_dir_test.h"

namespace {

using ::testing::HasSubstr;
using testsupport::kYuvFrameBytes;
using testsupport::run_program;
using Frame = std::vector<unsigned char>;

constexpr int kFrames = testsupport::sanitized_build() ? 4 : 12;
// From the store the write channel fills to the store the read channel shows: the ring
// keeps writingFrame six positions ahead of readingFrame.
constexpr size_t kDelay = 6;

// Every frame different, and every byte nonzero so that it differs from a cleared store.
std::vector<Frame> distinct_frames(int n) {
  std::vector<Frame> frames;
  for (int k = 0; k < n; k++) {
    Frame f(kYuvFrameBytes);
    for (size_t i = 0; i < f.size(); i++) {
      const size_t x = i % 2560, y = i / 2560;
      f[i] = static_cast<unsigned char>(1 + (x * 7 + y * 13 + static_cast<size_t>(k) * 101) % 255);
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

std::string first_difference(const Frame &a, const Frame &b) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); i++)
    if (a[i] != b[i])
      return "row " + std::to_string(i / 2560) + " byte " + std::to_string(i % 2560) + ": " +
             std::to_string(a[i]) + " instead of " + std::to_string(b[i]);
  return "";
}

// Empty when `shown` is black for `delay` frames and then exactly `camera`.
std::string delayed_copy_mismatch(const std::vector<Frame> &shown, const std::vector<Frame> &camera,
                                  size_t delay) {
  if (shown.size() != camera.size() + delay)
    return std::to_string(shown.size()) + " frames displayed, expected " +
           std::to_string(camera.size() + delay);
  const Frame black(kYuvFrameBytes, 0);
  for (size_t i = 0; i < shown.size(); i++) {
    const std::string d = first_difference(shown[i], i < delay ? black : camera[i - delay]);
    if (!d.empty()) return "displayed frame " + std::to_string(i) + ", " + d;
  }
  return "";
}

class VideoPath : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    camera_ = distinct_frames(kFrames);
    testsupport::write_frames(dir_ + "/camera.yuv", camera_);
  }

  // Runs `program` on the camera file; the displayed frames.
  std::vector<Frame> displayed(const char *program) {
    const std::string hdmi = dir_ + "/" + program + "-hdmi.yuv";
    const auto r = run_program(program, {{"BOARD_CAMERA", dir_ + "/camera.yuv"}, {"BOARD_HDMI", hdmi}}, 300);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    return testsupport::read_frames(hdmi, kYuvFrameBytes);
  }

  std::vector<Frame> camera_;
};

TEST_F(VideoPath, EveryCameraFrameIsDisplayedUnchangedAfterAFixedDelay) {
  // The fixture, and the README's smallest program of one's own.
  for (const char *program : {"emptycam", "hellocam"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(delayed_copy_mismatch(displayed(program), camera_, kDelay), "");
  }
}

TEST_F(VideoPath, AMisProgrammedWriteChannelIsSeenOnTheDisplay) {
  for (const char *program : {"wrongstridecam", "wrongstartcam"}) {
    SCOPED_TRACE(program);
    // Every frame is displayed, but not as the camera delivered it.
    EXPECT_THAT(delayed_copy_mismatch(displayed(program), camera_, kDelay), HasSubstr("displayed frame"));
  }
}

}  // namespace
