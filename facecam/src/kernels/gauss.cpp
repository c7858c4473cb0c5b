#include <opencv2/imgproc.hpp>

#include "face_kernels.h"

void gaussb(unsigned char *src, unsigned char *dst) {
  cv::Mat in(SMALL_ROWS, SMALL_COLS, CV_8UC1, src);
  cv::Mat out(SMALL_ROWS, SMALL_COLS, CV_8UC1, dst);
  // Border type 4: mirrored about the edge pixel, which is not repeated.
  cv::GaussianBlur(in, out, cv::Size(3, 3), 0.7956, 0, cv::BORDER_REFLECT_101);
}
