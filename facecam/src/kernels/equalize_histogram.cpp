/*
 * Wraps both caller buffers as OpenCV matrices, so equalizeHist fills `dst` directly.
 */
#include <opencv2/imgproc.hpp>

#include "face_kernels.h"

void equalize_hist(unsigned char *src, unsigned char *dst) {
  cv::Mat in(NUMROWS, NUMCOLS, CV_8UC1, src);
  cv::Mat out(NUMROWS, NUMCOLS, CV_8UC1, dst);
  cv::equalizeHist(in, out);
}
