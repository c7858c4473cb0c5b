// BT.601 studio-range conversions in 16-bit fixed point.
#include "colour_conversion.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "board_registers.h"

namespace board {
namespace {

constexpr int kShift = 16;
constexpr int fixed(double v) { return static_cast<int>(v * (1 << kShift) + (v < 0 ? -0.5 : 0.5)); }

// Luma weights and the colour-difference scales, then the studio-range scales 219/255
// (luma) and 224/255 (chroma).
constexpr double kKr = 0.299, kKg = 0.587, kKb = 0.114;
constexpr double kYScale = 219.0 / 255.0, kCScale = 224.0 / 255.0;

constexpr int kYR = fixed(kKr * kYScale), kYG = fixed(kKg * kYScale), kYB = fixed(kKb * kYScale);
constexpr int kCbR = fixed(-kKr / (2 * (1 - kKb)) * kCScale);
constexpr int kCbG = fixed(-kKg / (2 * (1 - kKb)) * kCScale);
constexpr int kCbB = fixed(0.5 * kCScale);
constexpr int kCrR = fixed(0.5 * kCScale);
constexpr int kCrG = fixed(-kKg / (2 * (1 - kKr)) * kCScale);
constexpr int kCrB = fixed(-kKb / (2 * (1 - kKr)) * kCScale);
constexpr int kYOffset = (16 << kShift) + (1 << (kShift - 1));
// Chroma comes from the sum of two pixels: one more bit of shift halves it.
constexpr int kCOffset = (128 << (kShift + 1)) + (1 << kShift);

// Inverse: per-code contributions to R, G and B, rounding included in the luma term.
struct InverseTables {
  int y[256], cr_r[256], cr_g[256], cb_g[256], cb_b[256];
  InverseTables() {
    for (int v = 0; v < 256; v++) {
      y[v] = fixed((v - 16) / kYScale) + (1 << (kShift - 1));
      const double c = (v - 128) / kCScale;
      cr_r[v] = fixed(c * 2 * (1 - kKr));
      cr_g[v] = fixed(-c * 2 * (1 - kKr) * kKr / kKg);
      cb_g[v] = fixed(-c * 2 * (1 - kKb) * kKb / kKg);
      cb_b[v] = fixed(c * 2 * (1 - kKb));
    }
  }
};

const InverseTables &inverse() {
  static const InverseTables t;
  return t;
}

inline uint8_t clamp8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

void bgr_to_yuyv(const cv::Mat &bgr, uint8_t *dst, std::size_t stride) {
  CV_Assert(bgr.type() == CV_8UC3 && bgr.cols % 2 == 0);
  const int pairs = bgr.cols / 2;
  for (int row = 0; row < bgr.rows; row++) {
    const uint8_t *s = bgr.ptr<uint8_t>(row);
    uint8_t *d = dst + row * stride;
    for (int p = 0; p < pairs; p++, s += 6, d += 4) {
      const int b0 = s[0], g0 = s[1], r0 = s[2], b1 = s[3], g1 = s[4], r1 = s[5];
      const int b = b0 + b1, g = g0 + g1, r = r0 + r1;
      d[0] = static_cast<uint8_t>((kYR * r0 + kYG * g0 + kYB * b0 + kYOffset) >> kShift);
      d[1] = static_cast<uint8_t>((kCbR * r + kCbG * g + kCbB * b + kCOffset) >> (kShift + 1));
      d[2] = static_cast<uint8_t>((kYR * r1 + kYG * g1 + kYB * b1 + kYOffset) >> kShift);
      d[3] = static_cast<uint8_t>((kCrR * r + kCrG * g + kCrB * b + kCOffset) >> (kShift + 1));
    }
  }
}

void yuyv_to_bgr(const uint8_t *src, std::size_t stride, cv::Mat &bgr) {
  CV_Assert(bgr.type() == CV_8UC3 && bgr.cols % 2 == 0);
  const InverseTables &t = inverse();
  const int pairs = bgr.cols / 2;
  for (int row = 0; row < bgr.rows; row++) {
    const uint8_t *s = src + row * stride;
    uint8_t *d = bgr.ptr<uint8_t>(row);
    for (int p = 0; p < pairs; p++, s += 4, d += 6) {
      const int cb = s[1], cr = s[3];
      const int r = t.cr_r[cr], g = t.cb_g[cb] + t.cr_g[cr], b = t.cb_b[cb];
      const int y0 = t.y[s[0]], y1 = t.y[s[2]];
      d[0] = clamp8((y0 + b) >> kShift);
      d[1] = clamp8((y0 + g) >> kShift);
      d[2] = clamp8((y0 + r) >> kShift);
      d[3] = clamp8((y1 + b) >> kShift);
      d[4] = clamp8((y1 + g) >> kShift);
      d[5] = clamp8((y1 + r) >> kShift);
    }
  }
}

cv::Rect letterbox(cv::Size source) {
  CV_Assert(source.width > 0 && source.height > 0);
  const double scale = std::min(static_cast<double>(kPictureWidth) / source.width,
                                static_cast<double>(kPictureHeight) / source.height);
  const int w = std::clamp(static_cast<int>(std::lround(source.width * scale)), 1, kPictureWidth);
  const int h = std::clamp(static_cast<int>(std::lround(source.height * scale)), 1, kPictureHeight);
  return cv::Rect((kPictureWidth - w) / 2, (kPictureHeight - h) / 2, w, h);
}

void FrameConverter::convert(const cv::Mat &bgr, uint8_t *dst, std::size_t stride) {
  CV_Assert(bgr.type() == CV_8UC3);
  if (bgr.cols == kPictureWidth && bgr.rows == kPictureHeight) {
    bgr_to_yuyv(bgr, dst, stride);
    return;
  }
  const cv::Rect content = letterbox(bgr.size());
  if (canvas_.empty() || content != content_) {
    canvas_.create(kPictureHeight, kPictureWidth, CV_8UC3);
    canvas_.setTo(cv::Scalar::all(0));
    content_ = content;
  }
  cv::Mat inner = canvas_(content_);
  const bool shrinking = content_.width < bgr.cols;
  cv::resize(bgr, inner, content_.size(), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
  bgr_to_yuyv(canvas_, dst, stride);
}

}  // namespace board
