// The camera's conversion to the frame-store format and the display's conversion back.
#include "colour_conversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "board_registers.h"

namespace {

using board::kPictureHeight;
using board::kPictureLineBytes;
using board::kPictureWidth;

// One row of the reference table: the three components in OpenCV's blue, green, red order and the
// luma and chroma codes they must give. Studio range puts black at luma 16 and white at 235, and
// colours without hue at chroma 128.
struct Colour {
  const char *name;
  uint8_t b, g, r;
  uint8_t y, cb, cr;
};

// BT.601, studio range.
const Colour kColours[] = {
    {"black", 0, 0, 0, 16, 128, 128},        {"white", 255, 255, 255, 235, 128, 128},
    {"red", 0, 0, 255, 81, 90, 240},         {"green", 0, 255, 0, 145, 54, 34},
    {"blue", 255, 0, 0, 41, 240, 110},       {"grey", 128, 128, 128, 126, 128, 128},
    {"yellow", 0, 255, 255, 210, 16, 146},   {"cyan", 255, 255, 0, 170, 166, 16},
    {"magenta", 255, 0, 255, 106, 202, 222},
};

TEST(CameraConversion, KnownColoursGiveTheirStudioRangeCodes) {
  for (const Colour &c : kColours) {
    SCOPED_TRACE(c.name);
    // Two rows of four columns give two chroma pairs per row, so a fault that shows only in the
    // second pair or the second row is caught too.
    cv::Mat bgr(2, 4, CV_8UC3, cv::Scalar(c.b, c.g, c.r));
    uint8_t yuyv[2][8];
    board::bgr_to_yuyv(bgr, &yuyv[0][0], 8);
    for (int row = 0; row < 2; row++)
      for (int pair = 0; pair < 2; pair++) {
        // A pair of pixels is one four-byte word: luma of the left pixel, Cb, luma of the right
        // pixel, Cr.
        const uint8_t *w = &yuyv[row][pair * 4];
        EXPECT_EQ(w[0], c.y);
        EXPECT_EQ(w[1], c.cb);
        EXPECT_EQ(w[2], c.y);
        EXPECT_EQ(w[3], c.cr);
      }
  }
}

TEST(CameraConversion, EachPairOfColumnsSharesTheMeanChroma) {
  cv::Mat bgr(1, 2, CV_8UC3);
  bgr.at<cv::Vec3b>(0, 0) = {255, 0, 0};  // blue: Cb 240, Cr 110
  bgr.at<cv::Vec3b>(0, 1) = {0, 0, 255};  // red: Cb 90, Cr 240
  uint8_t w[4];
  board::bgr_to_yuyv(bgr, w, 4);
  EXPECT_EQ(w[0], 41);
  EXPECT_EQ(w[2], 81);
  // Luma stays per pixel, but the chroma is the mean of the two: (240 + 90) / 2 = 165 for Cb and
  // (110 + 240) / 2 = 175 for Cr.
  EXPECT_EQ(w[1], 165);
  EXPECT_EQ(w[3], 175);
}

TEST(CameraConversion, TheStrideSeparatesRowsAndLeavesTheRestOfTheRow) {
  cv::Mat bgr(3, 4, CV_8UC3, cv::Scalar(0, 0, 255));
  // Four pixels fill 8 of the 16 bytes of each row; the 0xEE filler shows whether the other 8 were
  // touched.
  std::vector<uint8_t> out(3 * 16, 0xEE);
  board::bgr_to_yuyv(bgr, out.data(), 16);
  for (int row = 0; row < 3; row++) {
    EXPECT_EQ(out[row * 16], 81);
    for (int i = 8; i < 16; i++) EXPECT_EQ(out[row * 16 + i], 0xEE) << "row " << row << " byte " << i;
  }
}

TEST(DisplayConversion, EveryColourOfAGridComesBackWithinRounding) {
  int worst = 0;
  // Steps of 15 reach 255 exactly (17 * 15), so both ends of each component are on the grid.
  for (int b = 0; b < 256; b += 15)
    for (int g = 0; g < 256; g += 15)
      for (int r = 0; r < 256; r += 15) {
        // Both pixels have the same colour, so sharing chroma loses nothing and only rounding is
        // left to measure.
        cv::Mat bgr(1, 2, CV_8UC3, cv::Scalar(b, g, r)), back(1, 2, CV_8UC3);
        uint8_t w[4];
        board::bgr_to_yuyv(bgr, w, 4);
        board::yuyv_to_bgr(w, 4, back);
        const cv::Vec3b p = back.at<cv::Vec3b>(0, 0);
        worst = std::max({worst, std::abs(p[0] - b), std::abs(p[1] - g), std::abs(p[2] - r)});
      }
  EXPECT_LE(worst, 2);
}

TEST(DisplayConversion, AgreesWithTheVisionLibrarysDecodeWithinOneCode) {
  std::mt19937 rng(7);
  cv::Mat yuyv(64, 64, CV_8UC2);
  for (int y = 0; y < yuyv.rows; y++)
    for (int x = 0; x < yuyv.cols * 2; x++) yuyv.ptr<uint8_t>(y)[x] = static_cast<uint8_t>(16 + rng() % 225);
  cv::Mat ours(64, 64, CV_8UC3), theirs;
  board::yuyv_to_bgr(yuyv.data, yuyv.step, ours);
  cv::cvtColor(yuyv, theirs, cv::COLOR_YUV2BGR_YUYV);
  cv::Mat diff;
  cv::absdiff(ours, theirs, diff);
  double worst = 0;
  // minMaxLoc takes single-channel input, so the three channels are unfolded into one before the
  // largest difference is sought.
  cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
  EXPECT_LE(worst, 1.0);
}

TEST(DisplayConversion, ZeroWordsAndSaturatedCodesClampToTheByteRange) {
  const uint8_t words[8] = {0, 0, 0, 0, 255, 255, 255, 255};
  cv::Mat back(1, 4, CV_8UC3);
  board::yuyv_to_bgr(words, 8, back);
  // Luma below 16 is not clamped before the sum: green is about 1.164 * (0 - 16) + 0.392 * 128 +
  // 0.813 * 128 = 135.6, hence 136, while blue and red fall below 0.
  EXPECT_EQ(back.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 136, 0));
  EXPECT_EQ(back.at<cv::Vec3b>(0, 2), cv::Vec3b(255, 125, 255));
}

struct LetterboxCase {
  cv::Size source;
  cv::Rect content;
};

TEST(Letterbox, SourcesAreScaledByOneFactorAndCentred) {
  // The smaller of the two ratios is the factor. For 640x480 that is min(2, 2.13) = 2, giving
  // 1280x960 and a top border of (1024 - 960) / 2 = 32. For 4000x10 it is 0.32, so 3.2 lines
  // become 3 and the offset 510.5 becomes 510.
  const LetterboxCase cases[] = {
      {{1280, 1024}, {0, 0, 1280, 1024}},   {{640, 480}, {0, 32, 1280, 960}},
      {{768, 576}, {0, 32, 1280, 960}},     {{1920, 1080}, {0, 152, 1280, 720}},
      {{1000, 1000}, {128, 0, 1024, 1024}}, {{100, 1024}, {590, 0, 100, 1024}},
      {{2560, 2048}, {0, 0, 1280, 1024}},   {{1, 1}, {128, 0, 1024, 1024}},
      {{4000, 10}, {0, 510, 1280, 3}},
  };
  for (const LetterboxCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.source);
    EXPECT_EQ(board::letterbox(c.source), c.content);
  }
}

TEST(Letterbox, TheBordersAreVideoBlackAndThePictureFillsTheRest) {
  const cv::Mat red(480, 640, CV_8UC3, cv::Scalar(0, 0, 255));
  std::vector<uint8_t> frame(board::kPictureBytes);
  board::FrameConverter converter;
  converter.convert(red, frame.data(), kPictureLineBytes);
  // The rows sit on both sides of each edge: 31 and 32 at the top, 991 and 992 at the bottom.
  for (int row : {0, 31, 32, 500, 991, 992, 1023}) {
    const uint8_t *w = frame.data() + row * kPictureLineBytes;
    const bool border = row < 32 || row >= 992;
    SCOPED_TRACE(row);
    for (int x : {0, 1, 2, 3, 1276, 1277, 1278, 1279}) {
      // The second byte of an even column is Cb and of an odd one Cr: 90 and 240 for red, 128 for
      // both in the border.
      const int expected = x % 2 == 0 ? (border ? 128 : 90) : (border ? 128 : 240);
      EXPECT_EQ(w[2 * x], border ? 16 : 81);
      EXPECT_EQ(w[2 * x + 1], expected);
    }
  }
}

TEST(Letterbox, APictureOfTheFrameSizeIsConvertedAsItIs) {
  cv::Mat bgr(kPictureHeight, kPictureWidth, CV_8UC3);
  // Noise makes any resampling or shift visible, so equality means the pixels went through
  // unscaled.
  cv::randu(bgr, 0, 256);
  std::vector<uint8_t> direct(board::kPictureBytes), converted(board::kPictureBytes);
  board::bgr_to_yuyv(bgr, direct.data(), kPictureLineBytes);
  board::FrameConverter converter;
  converter.convert(bgr, converted.data(), kPictureLineBytes);
  EXPECT_EQ(direct, converted);
}

}  // namespace
