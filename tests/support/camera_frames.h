// The first frames the board's camera delivers from a source (a clip, a still, a raw
// file), each 1280 x 1024 YUYV: what a program on the board model is fed, for tests
// that feed them again as raw frames or compare a program's output with them. Needs
// the board model's own headers (board/src) on the include path.
#ifndef TESTS_SUPPORT_CAMERA_FRAMES_H
#define TESTS_SUPPORT_CAMERA_FRAMES_H

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/videoio.hpp>

#include "board_registers.h"
#include "camera_source.h"

namespace testsupport {

// Writes a clip through the vision library's writer: `frames` BGR pictures of `size`,
// picture k painted by `paint`, at `fps`.
inline void write_clip(const std::string &path, const char *fourcc, cv::Size size, int frames, double fps,
                       const std::function<void(int, cv::Mat &)> &paint) {
  cv::VideoWriter w(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc(fourcc[0], fourcc[1], fourcc[2], fourcc[3]),
                    fps, size);
  if (!w.isOpened()) throw std::runtime_error("cannot write the clip " + path);
  cv::Mat picture(size, CV_8UC3);
  for (int k = 0; k < frames; k++) {
    paint(k, picture);
    w.write(picture);
  }
}

// Frames a video file plays through the vision library's reader: -1 when it does not
// open, -2 when a frame is not of `expected` size.
inline int video_frames(const std::string &path, cv::Size expected) {
  cv::VideoCapture cap(path, cv::CAP_FFMPEG);
  if (!cap.isOpened()) return -1;
  int n = 0;
  for (cv::Mat f; cap.read(f); n++)
    if (f.size() != expected) return -2;
  return n;
}

inline std::vector<std::vector<unsigned char>> camera_frames(const std::string &setting, int n) {
  const auto source = board::open_camera_source(setting);
  std::vector<std::vector<unsigned char>> frames;
  while (static_cast<int>(frames.size()) < n && source->has_next()) {
    frames.emplace_back(board::kPictureBytes);
    source->deliver(frames.back().data(), board::kPictureLineBytes);
  }
  return frames;
}

}  // namespace testsupport

#endif
