// Pictures as the board's camera delivers them, for the motion tests: the synthetic
// scene and clip frames, decoded, fitted into the frame and converted.
#ifndef TESTS_MOVECAM_MOTION_FRAMES_H
#define TESTS_MOVECAM_MOTION_FRAMES_H

#include <string>
#include <vector>

#include "camera_frames.h"
#include "motion_reference.h"
#include "synthetic_scene.h"

namespace motiontest {

constexpr std::size_t kCameraFrameBytes = static_cast<std::size_t>(kRows) * kCols * 2;

inline Picture words_of(const unsigned char *yuyv) {
  Picture p(kRows * kCols);
  for (size_t i = 0; i < p.size(); i++) p[i] = static_cast<uint16_t>(yuyv[2 * i] | yuyv[2 * i + 1] << 8);
  return p;
}

// Synthetic scene frames first, first + 1, ...
inline std::vector<Picture> synthetic_frames(int n, int first = 0) {
  std::vector<Picture> frames;
  std::vector<unsigned char> yuyv(kCameraFrameBytes);
  for (int k = first; k < first + n; k++) {
    board::render_synthetic_yuyv(k, yuyv.data(), 2 * kCols);
    frames.push_back(words_of(yuyv.data()));
  }
  return frames;
}

// The first n frames of a clip (fewer if it is shorter), as the board's camera
// delivers them.
inline std::vector<Picture> clip_frames(const std::string &path, int n) {
  std::vector<Picture> frames;
  for (const auto &f : testsupport::camera_frames(path, n)) frames.push_back(words_of(f.data()));
  return frames;
}

}  // namespace motiontest

#endif
