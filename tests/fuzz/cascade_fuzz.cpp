// Fuzz target over everything a cascade file reaches: the loader, the hidden cascade,
// the classifier-table export and one window's evaluation. Any bytes end in a cascade
// or in the module's own refusal; anything else (a crash, another exception, a hang)
// is a fault.
#include <stdio.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "classifier_export.h"
#include "haar.h"
#include "sumpixels.h"

namespace {

// Evaluates the windows at (0, 0) and (1, 1) of a picture with some texture, small
// windows only: the integral images are the window's size plus two.
void evaluate(haar::HaarClassifierCascade &&trained) {
  const cv::Size win = trained.orig_window_size;
  if (win.width > 64 || win.height > 64) return;
  CvHaarClassifierCascade cascade(std::move(trained));
  cv::Mat sum(win.height + 3, win.width + 3, CV_32SC1, cv::Scalar(0));
  for (int y = 1; y < sum.rows; y++)
    for (int x = 1; x < sum.cols; x++)
      sum.at<int>(y, x) =
          sum.at<int>(y - 1, x) + sum.at<int>(y, x - 1) - sum.at<int>(y - 1, x - 1) + (x * 37 + y * 91) % 256;
  const cv::Mat sqsum = haar::squared_integral_from_sum(sum), tilted = haar::tilted_integral_from_sum(sum);
  CvMat c_sum = cvMat(sum), c_sqsum = cvMat(sqsum), c_tilted = cvMat(tilted);
  cvSetImagesForHaarClassifierCascade(&cascade, &c_sum, &c_sqsum, &c_tilted, 1.0);
  for (int p = 0; p < 2; p++) haar::evaluate_window(cascade, cv::Point(p, p));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static FILE *sink = fopen("/dev/null", "wb");
  try {
    haar::HaarClassifierCascade trained =
        haar::parse_haar_classifier_cascade(std::string((const char *)data, size), "input");
    static find_candidates_params_t params;
    try {
      haar::fill_classifier_params(haar::create_hid_haar_classifier_cascade(trained), &params);
      haar::write_classifier_header(params, sink);
    } catch (const haar::CascadeError &) {
    }
    evaluate(std::move(trained));
  } catch (const haar::CascadeError &) {
  } catch (const cv::Exception &) {
    // The legacy interface's own refusals (a window too small, a rectangle that leaves
    // it), as the library gives them.
  }
  return 0;
}
