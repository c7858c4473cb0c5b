#include <opencv2/imgproc.hpp>

#include "image_cores.h"

void gaussb(unsigned int *src, unsigned int *dst) {
  // Each RGB word is seen as four byte channels, so every colour is smoothed on its
  // own and the constant 0xFF byte stays 0xFF.
  const cv::Mat in(NUMROWS_SUB, NUMCOLS_SUB, CV_8UC4, src);
  cv::Mat out(NUMROWS_SUB, NUMCOLS_SUB, CV_8UC4, dst);
  cv::GaussianBlur(in, out, cv::Size(3, 3), 0.7956, 0, cv::BORDER_REFLECT_101);
}
