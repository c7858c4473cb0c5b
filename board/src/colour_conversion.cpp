// BT.601 studio-range conversions in 16-bit fixed point.
#include "colour_conversion.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "board_registers.h"
#include "vector_clones.h"

namespace board {
namespace {

constexpr int kShift = 16;
// The cast truncates toward zero, so half is added with the sign of `v` to round to the nearest
// step. For example 0.5 * 224/255 gives 28784.44 and is kept as 28784.
constexpr int fixed(double v) { return static_cast<int>(v * (1 << kShift) + (v < 0 ? -0.5 : 0.5)); }

// Luma weights and the colour-difference scales, then the studio-range scales 219/255
// (luma) and 224/255 (chroma).
constexpr double kKr = 0.299, kKg = 0.587, kKb = 0.114;
constexpr double kYScale = 219.0 / 255.0, kCScale = 224.0 / 255.0;

// The three weights come to 16829, 33039 and 6416. Their sum, 56284, is 219/255 in this fixed
// point, so white (255, 255, 255) lands on 235 and black on 16.
constexpr int kYR = fixed(kKr * kYScale), kYG = fixed(kKg * kYScale), kYB = fixed(kKb * kYScale);
constexpr int kCbR = fixed(-kKr / (2 * (1 - kKb)) * kCScale);
constexpr int kCbG = fixed(-kKg / (2 * (1 - kKb)) * kCScale);
constexpr int kCbB = fixed(0.5 * kCScale);
constexpr int kCrR = fixed(0.5 * kCScale);
constexpr int kCrG = fixed(-kKg / (2 * (1 - kKr)) * kCScale);
constexpr int kCrB = fixed(-kKb / (2 * (1 - kKr)) * kCScale);
// The offset holds both the studio black level, 16, and half a unit, so that the final shift
// rounds to nearest instead of down.
constexpr int kYOffset = (16 << kShift) + (1 << (kShift - 1));
// Chroma comes from the sum of two pixels: one more bit of shift halves it.
constexpr int kCOffset = (128 << (kShift + 1)) + (1 << kShift);

// Inverse coefficients.
constexpr int kLuma = fixed(1 / kYScale);
constexpr int kCrToR = fixed(2 * (1 - kKr) / kCScale);
constexpr int kCrToG = fixed(-2 * (1 - kKr) * kKr / kKg / kCScale);
constexpr int kCbToG = fixed(-2 * (1 - kKb) * kKb / kKg / kCScale);
constexpr int kCbToB = fixed(2 * (1 - kKb) / kCScale);
constexpr int kHalf = 1 << (kShift - 1);

// Rows go in chunks through planes of 32-bit values: every loop is then one the compiler
// turns into vector code, and the AVX2 clone (picked at load time where the processor
// has it) is about three times as fast as the plain one. Both give the same bytes.
constexpr int kChunk = 256;

// `n` must be even and at most kChunk: the arrays hold one chunk, and every two pixels share one
// Cb and one Cr. An odd last pixel would not be written.
VECTOR_CLONES void bgr_chunk_to_yuyv(const uint8_t *__restrict s, uint8_t *__restrict d, int n) {
  int32_t b[kChunk], g[kChunk], r[kChunk], y[kChunk], cb[kChunk / 2], cr[kChunk / 2];
  for (int x = 0; x < n; x++) {
    b[x] = s[3 * x];
    g[x] = s[3 * x + 1];
    r[x] = s[3 * x + 2];
  }
  // No clamp is needed here or for chroma: the weights keep Y within 16..235 and Cb and Cr within
  // 16..240 for any input bytes. Pure blue, for instance, gives a Cb of 240.
  for (int x = 0; x < n; x++) y[x] = (kYR * r[x] + kYG * g[x] + kYB * b[x] + kYOffset) >> kShift;
  for (int p = 0; p < n / 2; p++) {
    // The pair is summed, not averaged, so no bit is lost before the weighing; the extra bit of
    // shift below does the halving.
    const int bs = b[2 * p] + b[2 * p + 1], gs = g[2 * p] + g[2 * p + 1], rs = r[2 * p] + r[2 * p + 1];
    cb[p] = (kCbR * rs + kCbG * gs + kCbB * bs + kCOffset) >> (kShift + 1);
    cr[p] = (kCrR * rs + kCrG * gs + kCrB * bs + kCOffset) >> (kShift + 1);
  }
  for (int p = 0; p < n / 2; p++) {
    d[4 * p] = static_cast<uint8_t>(y[2 * p]);
    d[4 * p + 1] = static_cast<uint8_t>(cb[p]);
    d[4 * p + 2] = static_cast<uint8_t>(y[2 * p + 1]);
    d[4 * p + 3] = static_cast<uint8_t>(cr[p]);
  }
}

inline int32_t clamp8(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Takes the same even `n` of at most kChunk as the other direction. Each chroma sample is repeated
// for both pixels of its pair, with no interpolation between pairs.
VECTOR_CLONES void yuyv_chunk_to_bgr(const uint8_t *__restrict s, uint8_t *__restrict d, int n) {
  int32_t y[kChunk], cb[kChunk], cr[kChunk], b[kChunk], g[kChunk], r[kChunk];
  for (int p = 0; p < n / 2; p++) {
    // The rounding half goes in with luma, once, so the three channel sums below can share `y` and
    // shift directly.
    y[2 * p] = (s[4 * p] - 16) * kLuma + kHalf;
    y[2 * p + 1] = (s[4 * p + 2] - 16) * kLuma + kHalf;
    cb[2 * p] = cb[2 * p + 1] = s[4 * p + 1] - 128;
    cr[2 * p] = cr[2 * p + 1] = s[4 * p + 3] - 128;
  }
  for (int x = 0; x < n; x++) {
    // The clamp is needed because many YUYV triples lie outside the BGR cube. Y 16, Cb 240, Cr 128
    // gives blue 226 but green -44, which becomes 0.
    b[x] = clamp8((y[x] + kCbToB * cb[x]) >> kShift);
    g[x] = clamp8((y[x] + kCbToG * cb[x] + kCrToG * cr[x]) >> kShift);
    r[x] = clamp8((y[x] + kCrToR * cr[x]) >> kShift);
  }
  for (int x = 0; x < n; x++) {
    d[3 * x] = static_cast<uint8_t>(b[x]);
    d[3 * x + 1] = static_cast<uint8_t>(g[x]);
    d[3 * x + 2] = static_cast<uint8_t>(r[x]);
  }
}

// One row pair of the picture: both rows' luma, and chroma as the mean of the two rows
// (halves round up). With `full_range` every value is stretched from studio range to
// 0..255 through the tables.
template <bool full_range>
void yuyv_rows_to_yuv420(const uint8_t *__restrict s0, const uint8_t *__restrict s1, uint8_t *__restrict y0,
                         uint8_t *__restrict y1, uint8_t *__restrict u, uint8_t *__restrict v, int pairs,
                         const uint8_t *luma, const uint8_t *chroma) {
  for (int p = 0; p < pairs; p++) {
    const uint8_t a = s0[4 * p], b = s0[4 * p + 2], c = s1[4 * p], d = s1[4 * p + 2];
    // Chroma is averaged before any table is applied, so each output sample is looked up once.
    // Codes 100 and 101 average to 101.
    const uint8_t cb = static_cast<uint8_t>((s0[4 * p + 1] + s1[4 * p + 1] + 1) >> 1);
    const uint8_t cr = static_cast<uint8_t>((s0[4 * p + 3] + s1[4 * p + 3] + 1) >> 1);
    if (full_range) {
      y0[2 * p] = luma[a], y0[2 * p + 1] = luma[b], y1[2 * p] = luma[c], y1[2 * p + 1] = luma[d];
      u[p] = chroma[cb], v[p] = chroma[cr];
    } else {
      y0[2 * p] = a, y0[2 * p + 1] = b, y1[2 * p] = c, y1[2 * p + 1] = d;
      u[p] = cb, v[p] = cr;
    }
  }
}

VECTOR_CLONES void yuyv_rows_to_yuv420_studio(const uint8_t *s0, const uint8_t *s1, uint8_t *y0, uint8_t *y1,
                                              uint8_t *u, uint8_t *v, int pairs) {
  // The tables may be null because the `false` instance does not read them.
  yuyv_rows_to_yuv420<false>(s0, s1, y0, y1, u, v, pairs, nullptr, nullptr);
}

struct FullRangeTables {
  uint8_t luma[256], chroma[256];
  FullRangeTables() {
    for (int i = 0; i < 256; i++) {
      // Codes outside the studio range saturate: 16 and below become 0, 235 and above become 255.
      luma[i] = static_cast<uint8_t>(std::clamp(std::lround((i - 16) * 255.0 / 219.0), 0L, 255L));
      // The stretch is about the neutral 128, which stays 128. Code 240 comes to 255.5 and rounds
      // to 256, so the clamp is needed even within the studio range; without it the cast would
      // wrap to 0.
      chroma[i] = static_cast<uint8_t>(std::clamp(std::lround((i - 128) * 255.0 / 224.0 + 128), 0L, 255L));
    }
  }
};

VECTOR_CLONES void planes_chunk_to_yuyv(const uint8_t *__restrict y, const uint8_t *__restrict cb,
                                        const uint8_t *__restrict cr, uint8_t *__restrict d, int pairs) {
  for (int p = 0; p < pairs; p++) {
    d[4 * p] = y[2 * p];
    d[4 * p + 1] = cb[p];
    d[4 * p + 2] = y[2 * p + 1];
    d[4 * p + 3] = cr[p];
  }
}

}  // namespace

// There are no chunk arrays in between, so `pairs` may cover a whole row. It reads 2 * pairs luma
// bytes and `pairs` of each chroma, and writes 4 * pairs bytes.
void planes_to_yuyv(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, uint8_t *dst, int pairs) {
  planes_chunk_to_yuyv(y, cb, cr, dst, pairs);
}

void bgr_to_yuyv(const cv::Mat &bgr, uint8_t *dst, std::size_t stride) {
  CV_Assert(bgr.type() == CV_8UC3 && bgr.cols % 2 == 0);
  for (int row = 0; row < bgr.rows; row++) {
    const uint8_t *s = bgr.ptr<uint8_t>(row);
    uint8_t *d = dst + row * stride;
    for (int x = 0; x < bgr.cols; x += kChunk) {
      // Since kChunk and the width are both even, each chunk is too, and no pixel pair is split
      // between chunks.
      const int n = std::min(kChunk, bgr.cols - x);
      bgr_chunk_to_yuyv(s + 3 * x, d + 2 * x, n);
    }
  }
}

void yuyv_to_bgr(const uint8_t *src, std::size_t stride, cv::Mat &bgr) {
  CV_Assert(bgr.type() == CV_8UC3 && bgr.cols % 2 == 0);
  for (int row = 0; row < bgr.rows; row++) {
    const uint8_t *s = src + row * stride;
    uint8_t *d = bgr.ptr<uint8_t>(row);
    for (int x = 0; x < bgr.cols; x += kChunk) {
      const int n = std::min(kChunk, bgr.cols - x);
      yuyv_chunk_to_bgr(s + 2 * x, d + 3 * x, n);
    }
  }
}

cv::Rect letterbox(cv::Size source) {
  CV_Assert(source.width > 0 && source.height > 0);
  // The smaller of the two ratios makes the whole source fit; the other direction gets the
  // borders.
  const double scale = std::min(static_cast<double>(kPictureWidth) / source.width,
                                static_cast<double>(kPictureHeight) / source.height);
  // A very elongated source could round to 0 across its short side, so at least one pixel is kept.
  const int w = std::clamp(static_cast<int>(std::lround(source.width * scale)), 1, kPictureWidth);
  const int h = std::clamp(static_cast<int>(std::lround(source.height * scale)), 1, kPictureHeight);
  // An odd spare pixel goes to the right or bottom border. The left edge may be odd.
  return cv::Rect((kPictureWidth - w) / 2, (kPictureHeight - h) / 2, w, h);
}

void FrameConverter::convert(const cv::Mat &bgr, uint8_t *dst, std::size_t stride) {
  CV_Assert(bgr.type() == CV_8UC3);
  if (bgr.cols == kPictureWidth && bgr.rows == kPictureHeight) {
    bgr_to_yuyv(bgr, dst, stride);
    return;
  }
  const cv::Rect content = letterbox(bgr.size());
  // The canvas is blackened only when the content rectangle changes, since a resize into the same
  // rectangle leaves the borders untouched. Without the clearing, parts of the former picture
  // would stay in the new borders.
  if (canvas_.empty() || content != content_) {
    canvas_.create(kPictureHeight, kPictureWidth, CV_8UC3);
    canvas_.setTo(cv::Scalar::all(0));
    content_ = content;
  }
  // `inner` shares the canvas's pixels. Its size and type already match what cv::resize produces,
  // so the result is written straight into the canvas.
  cv::Mat inner = canvas_(content_);
  const bool shrinking = content_.width < bgr.cols;
  cv::resize(bgr, inner, content_.size(), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
  bgr_to_yuyv(canvas_, dst, stride);
}

}  // namespace board

namespace board {

void yuyv_to_yuv420(const uint8_t *src, std::size_t stride, int width, int height, const Yuv420Planes &dst,
                    bool full_range) {
  static const FullRangeTables tables;
  // Rows are taken in pairs, one chroma row for each, so the last row of an odd height is left
  // out, as is the last column of an odd width.
  for (int row = 0; row + 1 < height; row += 2) {
    const uint8_t *s = src + row * stride;
    uint8_t *y = dst.y + row * dst.y_stride;
    uint8_t *u = dst.u + row / 2 * dst.u_stride, *v = dst.v + row / 2 * dst.v_stride;
    if (full_range)
      yuyv_rows_to_yuv420<true>(s, s + stride, y, y + dst.y_stride, u, v, width / 2, tables.luma,
                                tables.chroma);
    else
      yuyv_rows_to_yuv420_studio(s, s + stride, y, y + dst.y_stride, u, v, width / 2);
  }
}

}  // namespace board
