// Camera sources: raw frames byte for byte, stills and videos scaled and converted, and
// files the camera cannot use refused with a reason.
#include "camera_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "../support/program_run.h"
#include "board_registers.h"
#include "colour_conversion.h"
#include "settings.h"
#include "synthetic_scene.h"

namespace {

using board::kPictureBytes;
using board::kPictureLineBytes;
using Frame = std::vector<uint8_t>;

class CameraSources : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::make_temp_dir("camera-source"); }
  void TearDown() override { (void)system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string write_raw(const char *name, const std::vector<Frame> &frames, size_t extra = 0) {
    const std::string path = dir_ + "/" + name;
    std::ofstream f(path, std::ios::binary);
    for (const Frame &fr : frames)
      f.write(reinterpret_cast<const char *>(fr.data()), static_cast<long>(fr.size()));
    for (size_t i = 0; i < extra; i++) f.put('x');
    return path;
  }

  // The next frame at a 4096-byte stride, padding checked untouched and dropped.
  static Frame take(board::CameraSource &s, bool again = false) {
    std::vector<uint8_t> store(4096 * board::kPictureHeight, 0x77);
    again ? s.redeliver(store.data(), 4096) : s.deliver(store.data(), 4096);
    Frame f(kPictureBytes);
    for (int y = 0; y < board::kPictureHeight; y++) {
      std::copy_n(store.begin() + y * 4096, kPictureLineBytes, f.begin() + y * kPictureLineBytes);
      EXPECT_TRUE(std::all_of(store.begin() + y * 4096 + kPictureLineBytes, store.begin() + (y + 1) * 4096,
                              [](uint8_t b) { return b == 0x77; }));
    }
    return f;
  }

  static std::string refusal(const std::string &setting) {
    try {
      board::open_camera_source(setting);
    } catch (const board::ConfigError &e) {
      return e.what();
    }
    return "";
  }

  std::string dir_;
};

Frame random_frame(unsigned seed) {
  std::mt19937 rng(seed);
  Frame f(kPictureBytes);
  for (auto &b : f) b = static_cast<uint8_t>(rng());
  return f;
}

TEST_F(CameraSources, RawFramesArriveByteForByteAndTheLastOneRepeats) {
  const std::vector<Frame> frames = {random_frame(1), random_frame(2), random_frame(3)};
  auto source = board::open_camera_source(write_raw("three.yuv", frames));
  EXPECT_EQ(source->default_frames(), 0);
  for (const Frame &expected : frames) {
    ASSERT_TRUE(source->has_next());
    EXPECT_TRUE(take(*source) == expected);
  }
  EXPECT_FALSE(source->has_next());
  EXPECT_TRUE(take(*source, true) == frames.back());
}

TEST_F(CameraSources, RawFilesThatAreNotWholeFramesAreRefused) {
  EXPECT_NE(refusal(write_raw("empty.yuv", {})).find("holds no frame"), std::string::npos);
  const std::string cut = refusal(write_raw("cut.yuv", {random_frame(4)}, 1000));
  EXPECT_NE(cut.find("1 whole frames"), std::string::npos) << cut;
  EXPECT_NE(cut.find("truncated"), std::string::npos) << cut;
  const std::string shorter = refusal(write_raw("short.yuv", {Frame(kPictureBytes - 1)}));
  EXPECT_NE(shorter.find("truncated"), std::string::npos) << shorter;
}

TEST_F(CameraSources, TheSyntheticSceneDeliversItsFramesInOrder) {
  auto source = board::open_camera_source("synthetic");
  EXPECT_EQ(source->default_frames(), 240);
  Frame expected(kPictureBytes);
  for (long k = 0; k < 3; k++) {
    board::render_synthetic_yuyv(k, expected.data(), kPictureLineBytes);
    EXPECT_TRUE(take(*source) == expected) << k;
  }
  EXPECT_TRUE(take(*source, true) == expected);
}

TEST_F(CameraSources, AStillIsLetterboxedConvertedAndRepeated) {
  const std::string path = dir_ + "/still.png";
  ASSERT_TRUE(cv::imwrite(path, cv::Mat(480, 640, CV_8UC3, cv::Scalar(255, 0, 0))));
  auto source = board::open_camera_source(path);
  EXPECT_EQ(source->default_frames(), 120);
  const Frame a = take(*source), b = take(*source);
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(source->has_next());
  EXPECT_EQ(a[0], 16);                             // border: black
  EXPECT_EQ(a[500 * kPictureLineBytes], 41);       // blue: Y 41
  EXPECT_EQ(a[500 * kPictureLineBytes + 1], 240);  // Cb 240
}

TEST_F(CameraSources, AVideoDeliversEachOfItsFramesThenEnds) {
  const std::string path = dir_ + "/clip.avi";
  {
    cv::VideoWriter w(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25,
                      cv::Size(320, 256));
    ASSERT_TRUE(w.isOpened());
    for (int i = 0; i < 5; i++) w.write(cv::Mat(256, 320, CV_8UC3, cv::Scalar(40 * i, 40 * i, 40 * i)));
  }
  auto source = board::open_camera_source(path);
  EXPECT_EQ(source->default_frames(), 0);
  int frames = 0;
  int last_luma = 0;
  while (source->has_next() && frames < 10) {
    const Frame f = take(*source);
    EXPECT_GE(f[512 * kPictureLineBytes + 1280], last_luma) << frames;  // brightens frame by frame
    last_luma = f[512 * kPictureLineBytes + 1280];
    frames++;
  }
  EXPECT_EQ(frames, 5);
  EXPECT_GT(last_luma, 150);
}

TEST_F(CameraSources, SourcesTheCameraCannotUseAreRefusedWithAReason) {
  std::ofstream(dir_ + "/notes.avi") << "not a video at all";
  std::ofstream(dir_ + "/broken.png") << "\x89PNG\r\n\x1a\n and then nothing that decodes";
  struct Row {
    std::string setting, reason;
  };
  const Row rows[] = {
      {dir_ + "/missing.avi", "No such file"},
      {"synthetc", "No such file"},
      {dir_, "not a regular file"},
      {dir_ + "/notes.avi", "cannot decode"},
      {dir_ + "/broken.png", "cannot decode the image"},
      {"/dev/video97", "no such V4L2 device"},
      {"/dev/videonull", "no such V4L2 device"},
  };
  for (const Row &r : rows) {
    const std::string why = refusal(r.setting);
    EXPECT_NE(why.find(r.reason), std::string::npos) << r.setting << ": '" << why << "'";
    EXPECT_EQ(why.find("BOARD_CAMERA="), 0u) << why;
  }
}

}  // namespace
