// A clip's 4:2:0 pictures scaled up (or kept) to the letterbox as the camera's 4:2:2
// planes: bilinear, each axis in 64ths of a source sample, every sample computed in
// integers so any processor gives the same bytes. It serves the common case, a clip no
// larger than the frame, at a third of the general scaler's cost; anything else goes
// through the general scaler.
#ifndef BOARD_SRC_CLIP_SCALER_H
#define BOARD_SRC_CLIP_SCALER_H

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace board {

class ClipScaler {
 public:
  // Whether a picture of `source` size goes into `content` this way: made no smaller
  // either way.
  static bool takes(cv::Size source, cv::Size content);

  // `content` has an even width. `full_range`: the source is 0..255 and is narrowed to
  // studio range. The vector steps are those the twins may use when it is made (the
  // portable loops are the definition they are held to).
  ClipScaler(cv::Size source, cv::Size content, bool full_range);

  // The source's luma and two chroma planes (rows `stride` apart, chroma half the size
  // each way, rounded up) into luma rows `y_stride` apart and chroma rows `c_stride` apart.
  void scale(const uint8_t *const src[3], const int stride[3], uint8_t *y, std::size_t y_stride, uint8_t *cb,
             uint8_t *cr, std::size_t c_stride);

 private:
  // One plane: where each output sample lies between two source samples across and down,
  // and the two source rows scaled across that the output row between them needs.
  struct Plane {
    int width = 0, height = 0;
    std::vector<int32_t> left, right, top, bottom;  // source indices
    std::vector<uint8_t> across, down;              // the far sample's weight, 0..63
    // Eight outputs a block, from 16 source bytes at `base`: their pairs, and weights.
    std::vector<int32_t> base;
    std::vector<uint8_t> pairs, weights;
    int vector_blocks = 0;
    std::vector<uint16_t> rows[2];
    int row_of[2] = {-1, -1};
  };
  static void lay_out(Plane &p, int src_width, int src_height, int width, int height, bool vectors);
  void scale_plane(Plane &p, const uint8_t *src, int stride, uint8_t *dst, std::size_t dst_stride,
                   const uint8_t *narrow);
  const uint16_t *row(Plane &p, const uint8_t *src, int stride, int r, int keep);

  Plane planes_[3];
  bool vectors_;       // the vector step across
  bool avx2_ = false;  // and down
  bool full_range_;
  uint8_t narrow_luma_[256], narrow_chroma_[256];
};

}  // namespace board

#endif
