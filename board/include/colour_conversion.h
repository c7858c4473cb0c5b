// Conversions between camera/display pictures (BGR) and the frame-store format: YCbCr
// 4:2:2, BT.601 studio range (Y 16..235, C 16..240), luma in the low byte, Cb in even
// and Cr in odd columns. Host-only.
#ifndef COLOUR_CONVERSION_H
#define COLOUR_CONVERSION_H

#include <cstddef>
#include <cstdint>

#include <opencv2/core.hpp>

namespace board {

// `bgr`: CV_8UC3 of even width. Writes bgr.rows rows of 2 * bgr.cols bytes, `stride`
// bytes apart. Each pair of columns shares the mean of its two pixels' chroma.
void bgr_to_yuyv(const cv::Mat &bgr, uint8_t *dst, std::size_t stride);

// Reads bgr.rows rows of 2 * bgr.cols bytes, `stride` bytes apart, into the
// preallocated CV_8UC3 `bgr` of even width.
void yuyv_to_bgr(const uint8_t *src, std::size_t stride, cv::Mat &bgr);

// Planes of a 4:2:0 picture (chroma at half width and half height).
struct Yuv420Planes {
  uint8_t *y, *u, *v;
  std::ptrdiff_t y_stride, u_stride, v_stride;
};

// The frame-store picture (`height` rows of 2 * `width` bytes, `stride` apart; both even)
// as 4:2:0 for a video encoder: luma as it is, each chroma sample the mean of the two
// rows it covers. `full_range` stretches studio range to 0..255 (what Motion JPEG means).
void yuyv_to_yuv420(const uint8_t *src, std::size_t stride, int width, int height, const Yuv420Planes &dst,
                    bool full_range);

// One line of 4:2:2 planes (`pairs` pairs of luma samples, one Cb and one Cr each) into
// the frame-store format.
void planes_to_yuyv(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, uint8_t *dst, int pairs);

// Where a source picture of `source` size lands in the 1280 x 1024 camera frame: scaled
// by one factor to fit, centred; the rest is black.
cv::Rect letterbox(cv::Size source);

// Scales any BGR picture into the camera frame with black borders (Y 16, C 128) and
// converts it to the frame-store format. Keeps its buffers between frames.
class FrameConverter {
 public:
  // Writes 1024 rows of 2560 bytes, `stride` bytes apart.
  void convert(const cv::Mat &bgr, uint8_t *dst, std::size_t stride);

 private:
  cv::Mat canvas_;
  cv::Rect content_;
};

}  // namespace board

#endif
