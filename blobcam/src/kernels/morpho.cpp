#include <opencv2/imgproc.hpp>

#include "image_cores.h"

// An empty element is the 3x3 rectangle; with the default border value the outside
// of the picture never wins a minimum or a maximum.
void erosion(unsigned char *src, unsigned char *dst) {
  const cv::Mat in(NUMROWS_SUB, NUMCOLS_SUB, CV_8UC1, src);
  cv::Mat out(NUMROWS_SUB, NUMCOLS_SUB, CV_8UC1, dst);
  cv::erode(in, out, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
            cv::morphologyDefaultBorderValue());
}

// Ten 3x3 iterations: one 21x21 maximum.
void dilation(unsigned char *src, unsigned char *dst) {
  const cv::Mat in(NUMROWS_SUB, NUMCOLS_SUB, CV_8UC1, src);
  cv::Mat out(NUMROWS_SUB, NUMCOLS_SUB, CV_8UC1, dst);
  cv::dilate(in, out, cv::Mat(), cv::Point(-1, -1), 10, cv::BORDER_CONSTANT,
             cv::morphologyDefaultBorderValue());
}
