// Integral arithmetic of the reference path. The path is handed only an integral image
// and a single-precision squared one; the library's evaluation wants the squared integral
// image in double precision, and a cascade with tilted features wants the tilted integral
// image too. Both are formed exactly from the picture that the integral image integrates.
#ifndef FACECAM_SUMPIXELS_H
#define FACECAM_SUMPIXELS_H

#include <opencv2/core.hpp>

#include <vector>

namespace haar {

// The picture (rows x cols, row-major) that an integral image (CV_32SC1, rows + 1 by
// cols + 1) integrates: each pixel the difference of its four neighbouring entries, in
// 64-bit integers, so that any content gives a picture and nothing overflows.
std::vector<long long> integral_pixels(const cv::Mat &sum);

// Squared integral image (CV_64FC1, the size of sum) of the picture `sum` integrates.
// Exact as long as the picture's squares sum below 2^53, as they do for 8-bit pictures.
cv::Mat squared_integral_from_sum(const cv::Mat &sum);

// Tilted integral image (CV_32SC1, the size of sum) of the picture `sum` integrates:
// entry (Y, X) sums the pixels (y, x) with y < Y and |x - X + 1| <= Y - 1 - y, the
// triangle above the apex (Y - 1, X - 1). 32-bit like the library's, wrapping for
// pictures whose sums do not fit.
cv::Mat tilted_integral_from_sum(const cv::Mat &sum);

}  // namespace haar

#endif
