/*
 * Recovers the picture behind an integral image and builds the squared and tilted integrals from
 * it. Both builders start from integral_pixels, which checks the matrix, and return a new one of
 * sum's size. The squared one takes a single pass; the tilted one revisits every row above each
 * entry, so its cost grows with rows squared times columns.
 */
#include "sumpixels.h"

#include <algorithm>
#include <cstdint>

namespace haar {

namespace {

void check_sum(const cv::Mat &sum) { CV_Assert(sum.type() == CV_32SC1 && sum.rows >= 1 && sum.cols >= 1); }

}  // namespace

std::vector<long long> integral_pixels(const cv::Mat &sum) {
  check_sum(sum);
  const int rows = sum.rows - 1, cols = sum.cols - 1;
  std::vector<long long> p((size_t)rows * cols);
  for (int y = 0; y < rows; y++) {
    const int *above = sum.ptr<int>(y), *below = sum.ptr<int>(y + 1);
    for (int x = 0; x < cols; x++)
      p[(size_t)y * cols + x] = ((long long)below[x + 1] - below[x]) - ((long long)above[x + 1] - above[x]);
  }
  return p;
}

cv::Mat squared_integral_from_sum(const cv::Mat &sum) {
  const std::vector<long long> p = integral_pixels(sum);
  const int rows = sum.rows - 1, cols = sum.cols - 1;
  // Row 0 and column 0 are never written below, so the zero fill is their value.
  cv::Mat sq(sum.size(), CV_64FC1, cv::Scalar(0));
  for (int y = 0; y < rows; y++) {
    const double *above = sq.ptr<double>(y);
    double *row = sq.ptr<double>(y + 1);
    double s = 0.0;
    for (int x = 0; x < cols; x++) {
      const double v = (double)p[(size_t)y * cols + x];
      s += v * v;
      row[x + 1] = above[x + 1] + s;
    }
  }
  return sq;
}

cv::Mat tilted_integral_from_sum(const cv::Mat &sum) {
  const std::vector<long long> p = integral_pixels(sum);
  const int rows = sum.rows - 1, cols = sum.cols - 1;
  // Row prefix sums, so that each triangle row is one difference.
  std::vector<long long> prefix((size_t)rows * (cols + 1), 0);
  // Pixels 3 5 2 give 0 3 8 10, so columns 1 to 2 sum to 10 - 3 = 7.
  for (int y = 0; y < rows; y++)
    for (int x = 0; x < cols; x++)
      prefix[(size_t)y * (cols + 1) + x + 1] = prefix[(size_t)y * (cols + 1) + x] + p[(size_t)y * cols + x];
  cv::Mat tilted(sum.size(), CV_32SC1, cv::Scalar(0));
  for (int Y = 1; Y <= rows; Y++) {
    int *out = tilted.ptr<int>(Y);
    for (int X = 0; X <= cols; X++) {
      long long t = 0;
      for (int y = 0; y < Y; y++) {
        const int half = Y - 1 - y;
        // Clipped to the picture: Y = 3, X = 0, y = 0 gives half 2 and columns 0 to 1.
        const int from = std::max(0, X - 1 - half), to = std::min(cols - 1, X - 1 + half);
        if (from <= to) t += prefix[(size_t)y * (cols + 1) + to + 1] - prefix[(size_t)y * (cols + 1) + from];
      }
      out[X] = (int)(std::uint32_t)(std::uint64_t)t;
    }
  }
  return tilted;
}

}  // namespace haar
