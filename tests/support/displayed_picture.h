// A still camera picture and what the display shows of it, for tests that compare what a
// viewer (a window, a browser) shows with the raw sink's frame. Needs the board model's
// library (the synthetic scene, the picture conversion).
#ifndef TESTS_SUPPORT_DISPLAYED_PICTURE_H
#define TESTS_SUPPORT_DISPLAYED_PICTURE_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "board_registers.h"
#include "colour_conversion.h"
#include "program_run.h"
#include "synthetic_scene.h"

namespace testsupport {

// The synthetic scene's frame k as BGR, through the frame-store format as the camera
// delivers it.
inline cv::Mat synthetic_picture(long k) {
  std::vector<unsigned char> yuyv(board::kPictureBytes);
  board::render_synthetic_yuyv(k, yuyv.data(), board::kPictureLineBytes);
  cv::Mat bgr(board::kPictureHeight, board::kPictureWidth, CV_8UC3);
  board::yuyv_to_bgr(yuyv.data(), board::kPictureLineBytes, bgr);
  return bgr;
}

// A still picture for the camera, written into `dir`: the synthetic scene's first frame.
inline std::string still_picture(const std::string &dir) {
  const std::string path = dir + "/still.png";
  cv::imwrite(path, synthetic_picture(0));
  return path;
}

// The picture the display shows of `camera` under emptycam, as a raw sink receives it;
// the lockstep clock makes it the same on every run.
inline cv::Mat displayed_picture(const std::string &dir, const std::string &camera) {
  const std::string raw = dir + "/hdmi.yuv";
  const auto r =
      run_program("emptycam", {{"BOARD_CAMERA", camera}, {"BOARD_FRAMES", "2"}, {"BOARD_HDMI", raw}});
  const auto frames = read_frames(raw, board::kPictureBytes);
  if (r.status != 0 || frames.empty()) return cv::Mat();
  cv::Mat bgr(board::kPictureHeight, board::kPictureWidth, CV_8UC3);
  board::yuyv_to_bgr(frames.back().data(), board::kPictureLineBytes, bgr);
  return bgr;
}

}  // namespace testsupport

#endif
