// The integral arithmetic of the reference path against the vision library's integral
// images of the same pictures.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <random>

#include "sumpixels.h"

namespace {

TEST(IntegralArithmetic, SquaredAndTiltedSumsAreTheLibrarysOfThePictureIntegrated) {
  std::mt19937 rng(11);
  const struct {
    const char *name;
    int rows, cols;
    int kind;  // 0 random, 1 all 255, 2 one bright pixel
  } rows[] = {
      {"one pixel", 1, 1, 0},     {"a row", 1, 9, 0},     {"a column", 7, 1, 0},          {"3 x 5", 3, 5, 0},
      {"small image", 71, 89, 0}, {"all 255", 71, 89, 1}, {"one bright pixel", 9, 11, 2},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    cv::Mat picture(row.rows, row.cols, CV_8UC1, cv::Scalar(row.kind == 1 ? 255 : 0));
    // The fixed seed gives the same random pictures on every run.
    if (row.kind == 0)
      for (int y = 0; y < row.rows; y++)
        for (int x = 0; x < row.cols; x++) picture.at<unsigned char>(y, x) = (unsigned char)(rng() & 0xFF);
    if (row.kind == 2) picture.at<unsigned char>(row.rows / 2, row.cols / 2) = 200;
    cv::Mat sum, sqsum, tilted;
    cv::integral(picture, sum, sqsum, tilted, CV_32S, CV_64F);

    const std::vector<long long> pixels = haar::integral_pixels(sum);
    ASSERT_EQ(pixels.size(), picture.total());
    // A freshly allocated matrix has no gaps between rows, so one flat index walks both the
    // picture and the recovered pixels.
    for (int i = 0; i < (int)picture.total(); i++) ASSERT_EQ(pixels[i], picture.data[i]) << "pixel " << i;
    // A maximum difference of 0.0 demands equality in every element. Doubles allow it: even 71 x
    // 89 pixels of 255 give squares adding up to 410892975, which is held exactly.
    EXPECT_EQ(cv::norm(haar::squared_integral_from_sum(sum), sqsum, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(haar::tilted_integral_from_sum(sum), tilted, cv::NORM_INF), 0.0);
  }
}

TEST(IntegralArithmetic, AnyIntegralContentGivesAPictureWithoutOverflow) {
  cv::Mat sum(3, 3, CV_32SC1, cv::Scalar(0));
  // No 8-bit picture integrates to these extremes; they push the differences between neighbouring
  // sums past 32 bits.
  sum.at<int>(1, 1) = INT32_MIN;
  sum.at<int>(2, 2) = INT32_MAX;
  const std::vector<long long> pixels = haar::integral_pixels(sum);
  // Each pixel is its lower-right sum minus the sums above and to the left, plus the one
  // diagonally before. The second is 0 - INT32_MIN = 2147483648, one more than an int holds; the
  // last is INT32_MAX + INT32_MIN = -1.
  EXPECT_EQ(pixels, (std::vector<long long>{INT32_MIN, -(long long)INT32_MIN, -(long long)INT32_MIN,
                                            (long long)INT32_MAX + INT32_MIN}));
  const cv::Mat sq = haar::squared_integral_from_sum(sum);
  // The first pixel is -2^31, whose square 2^62 is a power of two and so exact in a double.
  EXPECT_DOUBLE_EQ(sq.at<double>(1, 1), std::pow(2.0, 62));
  EXPECT_NO_THROW(haar::tilted_integral_from_sum(sum));
}

}  // namespace
