// A decoded clip frame on the program's side of the video module: its planes, and their
// packing into the frame store as the camera delivers it.
#include <string.h>

#include <algorithm>

#include "board_registers.h"
#include "clip_decoder.h"
#include "colour_conversion.h"

namespace board {
namespace {

// A line of video black, the source of every border.
struct BlackLine {
  uint8_t bytes[kPictureLineBytes];
  BlackLine() {
    for (int i = 0; i < kPictureLineBytes; i += 2) {
      bytes[i] = 16;
      bytes[i + 1] = 128;
    }
  }
};

}  // namespace

ClipFrame::ClipFrame()
    : y(std::size_t{kPictureWidth} * kPictureHeight + kScalerSpill),
      cb(std::size_t{kPictureWidth / 2} * kPictureHeight + kScalerSpill),
      cr(std::size_t{kPictureWidth / 2} * kPictureHeight + kScalerSpill) {}

void ClipFrame::copy_to(uint8_t *dst, std::size_t stride) const {
  static const BlackLine black;
  const std::size_t left = 2 * std::size_t(content.x), width = 2 * std::size_t(content.width);
  for (int row = 0; row < kPictureHeight; row++) {
    uint8_t *line = dst + stride * row;
    const int r = row - content.y;
    if (r < 0 || r >= content.height) {
      memcpy(line, black.bytes, kPictureLineBytes);
      continue;
    }
    memcpy(line, black.bytes, left);
    const std::size_t luma = std::size_t{kPictureWidth} * r, chroma = std::size_t{kPictureWidth / 2} * r;
    planes_to_yuyv(y.data() + luma, cb.data() + chroma, cr.data() + chroma, line + left, content.width / 2);
    memcpy(line + left + width, black.bytes, kPictureLineBytes - left - width);
  }
}

cv::Rect clip_content(cv::Size source) {
  const cv::Rect r = letterbox(source);
  const int left = r.x & ~1, right = std::min(kPictureWidth, (r.x + r.width + 1) & ~1);
  return {left, r.y, right - left, r.height};
}

}  // namespace board
