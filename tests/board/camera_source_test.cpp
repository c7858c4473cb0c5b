// Camera sources: raw frames byte for byte, stills and videos scaled and converted, and
// files the camera cannot use refused with a reason.
#include "camera_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "camera_frames.h"
#include "program_run.h"
#include "board_registers.h"
#include "clip_decoder.h"
#include "colour_conversion.h"
#include "settings.h"
#include "synthetic_scene.h"
#include "temp_dir_test.h"

namespace {

using board::kPictureBytes;
using board::kPictureLineBytes;
using Frame = std::vector<uint8_t>;

class CameraSources : public testsupport::TempDirTest {
 protected:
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

// Floating-point pictures hold samples from 0 to 1: shown as the same picture in eight
// bits, not truncated to black.
TEST_F(CameraSources, AFloatingPointPictureShowsAsThePictureItIs) {
  if (!cv::haveImageWriter(".exr")) GTEST_SKIP() << "no OpenEXR codec";
  cv::Mat picture(48, 64, CV_8UC3);
  for (int y = 0; y < picture.rows; y++)
    for (int x = 0; x < picture.cols; x++) picture.at<cv::Vec3b>(y, x) = cv::Vec3b(4 * x, 5 * y, 255 - 3 * x);
  cv::Mat linear;
  picture.convertTo(linear, CV_32FC3, 1.0 / 255);
  const std::string png = dir_ + "/eight.png", exr = dir_ + "/float.exr";
  ASSERT_TRUE(cv::imwrite(png, picture));
  ASSERT_TRUE(cv::imwrite(exr, linear));
  const auto eight = board::open_camera_source(png), floating = board::open_camera_source(exr);
  const Frame expected = take(*eight);
  EXPECT_TRUE(take(*floating) == expected);
  // Not a black picture that happens to match: the picture's own colours are there.
  EXPECT_FALSE(expected ==
               take(*board::open_camera_source(write_raw("black.yuv", {Frame(kPictureBytes, 0)}))));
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

// A smooth picture that moves: scaling differences stay small where nothing is sharp.
void paint_gradient(int k, cv::Mat &bgr) {
  for (int y = 0; y < bgr.rows; y++)
    for (int x = 0; x < bgr.cols; x++)
      bgr.at<cv::Vec3b>(y, x) =
          cv::Vec3b(static_cast<uint8_t>(255 * x / bgr.cols), static_cast<uint8_t>(255 * y / bgr.rows),
                    static_cast<uint8_t>(8 * k));
  cv::circle(bgr, {bgr.cols / 3 + 4 * k, bgr.rows / 2}, std::min(bgr.cols, bgr.rows) / 5,
             cv::Scalar(30, 200, 90), -1, cv::LINE_AA);
  cv::GaussianBlur(bgr, bgr, {0, 0}, 2.0);
}

double psnr(const Frame &a, const Frame &b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); i++) se += (a[i] - b[i]) * (a[i] - b[i]);
  return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / se);
}

// Clip frames are scaled from the decoder's own Y'CbCr planes into the frame-store
// format in one pass, where the library's path went through BGR, resized and converted
// back. Exactness is not the definition for a decoded clip: within 40 dB of that path
// (30 dB where the picture is widened by a column to start on a pair), the borders
// exactly video black.
TEST_F(CameraSources, ClipFramesComeCloseToTheLibrarysBgrPathAndTheBordersAreBlack) {
  testsupport::write_clip(dir_ + "/wide.avi", "MJPG", {1920, 1080}, 6, 25, paint_gradient);
  testsupport::write_clip(dir_ + "/narrow.avi", "MJPG", {200, 1000}, 6, 25, paint_gradient);
  // Chroma not 4:2:0 goes through the general scaler: the board's own reads 4:2:0 planes.
  for (const char *made : {"-pix_fmt yuv444p -c:v libx264 -crf 0 '%s/full.mkv'",
                           "-pix_fmt yuvj422p -c:v mjpeg -q:v 2 '%s/half.avi'"}) {
    char command[512], output[256];
    snprintf(output, sizeof output, made, dir_.c_str());
    snprintf(command, sizeof command,
             "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 6 %s", output);
    ASSERT_EQ(system(command), 0) << command;
  }
  struct Row {
    std::string clip;
    double psnr;
  };
  const Row rows[] = {{std::string(SAMPLE_DATA_DIR) + "/vtest.avi", 40},
                      {std::string(SAMPLE_DATA_DIR) + "/Megamind.avi", 40},
                      {dir_ + "/wide.avi", 40},
                      {dir_ + "/narrow.avi", 30},  // 205 columns from 537: 206 from 536
                      {dir_ + "/full.mkv", 35},
                      {dir_ + "/half.avi", 35}};
  for (const Row &row : rows) {
    const std::string &clip = row.clip;
    SCOPED_TRACE(clip);
    const auto ours = testsupport::camera_frames(clip, 6);
    ASSERT_EQ(ours.size(), 6u);
    cv::VideoCapture capture(clip, cv::CAP_FFMPEG);
    board::FrameConverter converter;
    Frame theirs(kPictureBytes);
    cv::Mat bgr;
    for (size_t k = 0; k < ours.size(); k++) {
      ASSERT_TRUE(capture.read(bgr));
      converter.convert(bgr, theirs.data(), kPictureLineBytes);
      EXPECT_GE(psnr(ours[k], theirs), row.psnr) << "frame " << k;
      const cv::Rect content = board::clip_content(bgr.size());
      EXPECT_LE(content.width - board::letterbox(bgr.size()).width, 2);
      for (int y = 0; y < board::kPictureHeight; y++)
        for (int x = 0; x < board::kPictureWidth; x++)
          if (!content.contains({x, y})) {
            const uint8_t *w = &ours[k][y * kPictureLineBytes + 2 * x];
            ASSERT_TRUE(w[0] == 16 && w[1] == 128) << "frame " << k << " at " << x << "," << y;
          }
    }
  }
}

// A clip whose display matrix turns it (a phone filmed upright) is shown turned, as
// FFmpeg's own tool shows it: its first frame, decoded there to a picture, letterboxed
// and converted, is within 35 dB of the camera's. Unturned or turned the wrong way it
// would be far off.
TEST_F(CameraSources, ATurnedClipIsShownAsFfmpegsOwnToolShowsIt) {
  const std::string plain = dir_ + "/plain.mp4";
  testsupport::write_clip(plain, "avc1", {320, 240}, 3, 25, paint_gradient);
  for (const char *degrees : {"90", "180", "270"}) {
    SCOPED_TRACE(degrees);
    const std::string turned = dir_ + "/turned" + degrees + ".mp4",
                      shown = dir_ + "/shown" + degrees + ".png";
    ASSERT_EQ(
        system(("ffmpeg -v error -y -i '" + plain + "' -c copy -metadata:s:v:0 rotate=" + degrees + " '" +
                turned + "' && ffmpeg -v error -y -i '" + turned + "' -frames:v 1 '" + shown + "'")
                   .c_str()),
        0);
    const cv::Mat picture = cv::imread(shown);
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(picture.cols, std::string(degrees) == "180" ? 320 : 240);
    Frame expected(kPictureBytes);
    board::FrameConverter converter;
    converter.convert(picture, expected.data(), kPictureLineBytes);
    const auto ours = testsupport::camera_frames(turned, 1);
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_GE(psnr(ours[0], expected), 35.0);
  }
}

TEST_F(CameraSources, DecodingAheadGivesEveryFrameInOrderTheSameOnEveryRun) {
  const std::string clip = std::string(SAMPLE_DATA_DIR) + "/vtest.avi";
  const int n = 40;  // many times the frames decoded ahead
  const auto first = testsupport::camera_frames(clip, n), second = testsupport::camera_frames(clip, n);
  ASSERT_EQ(first.size(), size_t(n));
  // The same frames, in the same order, as decoding each one when it is asked for.
  const auto decoder = board::open_clip_decoder(clip, "BOARD_CAMERA=" + clip);
  board::ClipFrame frame;
  for (int k = 0; k < n; k++) {
    ASSERT_TRUE(decoder->next(frame));
    Frame picture(kPictureBytes);
    frame.copy_to(picture.data(), kPictureLineBytes);
    EXPECT_TRUE(first[k] == picture) << "frame " << k;
    EXPECT_TRUE(second[k] == picture) << "frame " << k;
  }

  // Flat greys, one level per frame, in full range (Motion JPEG): each arrives once, in
  // order, in studio range; then the source ends and the last one repeats.
  testsupport::write_clip(dir_ + "/levels.avi", "MJPG", {320, 240}, 12, 25,
                          [](int k, cv::Mat &bgr) { bgr.setTo(cv::Scalar::all(20 * k)); });
  auto source = board::open_camera_source(dir_ + "/levels.avi");
  for (int k = 0; k < 12; k++) {
    ASSERT_TRUE(source->has_next()) << k;
    const Frame f = take(*source);
    const int studio = static_cast<int>(std::lround(16 + 20 * k * 219.0 / 255));
    EXPECT_NEAR(f[512 * kPictureLineBytes + 1280], studio, 1) << "frame " << k;
    EXPECT_NEAR(f[512 * kPictureLineBytes + 1281], 128, 1) << "frame " << k;
  }
  EXPECT_FALSE(source->has_next());
  EXPECT_NEAR(take(*source, true)[512 * kPictureLineBytes + 1280], 16 + 220 * 219 / 255, 1);
  EXPECT_EQ(source->skipped_frames(), 0);
}

TEST_F(CameraSources, AClipGivesItsOwnFrameRateAndEveryOtherSourceTheDisplays) {
  testsupport::write_clip(dir_ + "/ten.avi", "MJPG", {64, 48}, 3, 10,
                          [](int, cv::Mat &bgr) { bgr.setTo(cv::Scalar::all(99)); });
  ASSERT_TRUE(cv::imwrite(dir_ + "/still.png", cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(7))));
  struct Row {
    std::string setting;
    int num, den;
  };
  const Row rows[] = {
      {std::string(SAMPLE_DATA_DIR) + "/vtest.avi", 10, 1},
      {std::string(SAMPLE_DATA_DIR) + "/Megamind.avi", 2997, 125},
      {dir_ + "/ten.avi", 10, 1},
      {"synthetic", 60, 1},
      {dir_ + "/still.png", 60, 1},
      {write_raw("one.yuv", {random_frame(5)}), 60, 1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.setting);
    const auto source = board::open_camera_source(r.setting);
    EXPECT_EQ(source->frame_rate().num, r.num);
    EXPECT_EQ(source->frame_rate().den, r.den);
  }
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
