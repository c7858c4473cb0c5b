// Pictures through the detection chain's bodies into the reference path's integral
// images, and the driver's console captured.
#ifndef TESTS_FACECAM_REFERENCE_FIXTURES_H
#define TESTS_FACECAM_REFERENCE_FIXTURES_H

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "face_kernels.h"
#include "face_pictures.h"
#include "small_image.h"
#include "haar_detect.h"

namespace reference {

const std::string kFrontalFace = std::string(CASCADE_DIR) + "/haarcascade_frontalface_alt.xml";

// The chain's images of one picture and the candidate finder's list.
struct Integrals {
  std::vector<unsigned char> smooth = std::vector<unsigned char>(SMALL_ROWS * SMALL_COLS);
  std::vector<int> sum = std::vector<int>(SUM_ROWS * SUM_COLS);
  std::vector<float> sqsum = std::vector<float>(SUM_ROWS * SUM_COLS);
  std::vector<unsigned> list = std::vector<unsigned>(CANDIDATE_WORDS);
};

inline Integrals from_smoothed(const std::vector<unsigned char> &smooth) {
  Integrals out;
  out.smooth = smooth;
  integralf(out.smooth.data(), out.sum.data(), out.sqsum.data());
  find_candidates_hls(out.sum.data(), out.sqsum.data(), out.list.data());
  return out;
}

inline Integrals from_picture(const cv::Mat &picture) {
  return from_smoothed(face_pictures::smoothed_small_image(picture));
}

// Messi's face shifted about the frame and every 9th frame of the Megamind clip.
inline std::vector<cv::Mat> photographs() {
  std::vector<cv::Mat> pictures;
  for (int dy = -6; dy <= 6; dy += 6)
    for (int dx = -6; dx <= 6; dx += 4) pictures.push_back(face_pictures::messi(dx, dy));
  for (const cv::Mat &f : face_pictures::megamind(9)) pictures.push_back(f);
  return pictures;
}

// hw_sum and hw_sqsumf hold the picture's integral images, the rest of them 0.
inline void load_integrals(const Integrals &in) {
  memset(hw_sum, 0, HW_SUM_BYTES);
  memset(hw_sqsumf, 0, HW_SQSUMF_BYTES);
  memcpy(hw_sum, in.sum.data(), in.sum.size() * sizeof(int));
  memcpy(hw_sqsumf, in.sqsum.data(), in.sqsum.size() * sizeof(float));
}

// The integral images as the driver's first scale sees them.
inline cv::Mat sum_mat(const Integrals &in) {
  return cv::Mat(SUM_ROWS, SUM_COLS, CV_32SC1, const_cast<int *>(in.sum.data()));
}
inline cv::Mat sqsumf_mat(const Integrals &in) {
  return cv::Mat(SUM_ROWS, SUM_COLS, CV_32FC1, const_cast<float *>(in.sqsum.data()));
}

// What `run` printed on the console.
inline std::string console_of(const std::function<void()> &run) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  run();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

inline std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start + 1));
  return lines;
}

}  // namespace reference

#endif
