// The start-up benchmark's yardstick: a program that links only the vision library's
// core, makes one matrix and returns.
#include <opencv2/core.hpp>

int main() {
  const cv::Mat one(1, 1, CV_8UC1, cv::Scalar(0));
  return one.at<uchar>(0, 0);
}
